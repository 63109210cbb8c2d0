// The transfer interval's cost: with an interval of 1 ms between transfer
// reports, how much CPU the sender spends during the download, and the gaps
// between its reports.
// 1. In this process: the engine on the simulated bus, each send timed as it
//    leaves, the engine thread's CPU time over the download.
// 2. The real program: `keltodfu update --interval 1` under keltodfu-sim, its
//    CPU time (user + system, from wait4) against the download's wall time
//    from its own --json step lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfu_program.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "sim_update_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Times every report as it is handed to the transport. The interval holds
// between reports of one sector; the first report after an acknowledgement
// goes at once, so gaps with a read between them are not counted.
class TimedTransport : public HidDfuTransport {
public:
    using HidDfuTransport::HidDfuTransport;
    bool send(const Bytes& request) override {
        const auto now = Clock::now();
        if (!read_since_send && last_send != Clock::time_point{})
            gaps.push_back({last_send, now});
        last_send = now;
        read_since_send = false;
        return HidDfuTransport::send(request);
    }
    TransportReply read(int timeoutMs, int count) override {
        read_since_send = true;
        return HidDfuTransport::read(timeoutMs, count);
    }
    std::vector<std::pair<Clock::time_point, Clock::time_point>> gaps;
    Clock::time_point last_send{};
    bool read_since_send = false;
};

struct DownloadClock : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        if (e.step != EngineStep::Download)
            return;
        if (e.kind == EngineEventKind::StepStarted) {
            start = Clock::now();
            cpu_start = threadCpuMs();
        }
        if (e.kind == EngineEventKind::StepResult) {
            end = Clock::now();
            cpu_end = threadCpuMs();
            ok = e.outcome == StepOutcome::Success;
        }
    }
    Clock::time_point start, end;
    double cpu_start = 0, cpu_end = 0;
    bool ok = false;
};

Bytes sampleImage(size_t size) {
    Bytes body(size - 72);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 131 + 7);
    ImageLayout layout;
    layout.major = 9;
    return buildImage(body, layout);
}

bool inProcess(const Bytes& bytes) {
    DfuProgram image;
    if (!image.setAndCheckProgramDatas(bytes))
        return false;
    SimDeviceDescription desc;
    std::string error;
    parseDeviceDescription("restart-delay=20", desc, error);
    simBus().reset();
    simBus().addDevice(desc);
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    TimedTransport transport(control);
    DownloadClock clock;
    EngineConfig config;
    config.transferIntervalMs = 1;
    UpdateEngine engine(transport, clock, EnginePolicy::tool(), config);
    const bool ok = engine.runUpdate(image) && clock.ok;
    simBus().reset();
    if (!ok)
        return false;
    std::vector<double> gaps;
    for (const auto& [from, to] : transport.gaps) {
        if (from >= clock.start && to <= clock.end)
            gaps.push_back(std::chrono::duration<double, std::milli>(to - from).count());
    }
    if (gaps.empty())
        return false;
    std::sort(gaps.begin(), gaps.end());
    const double wall = std::chrono::duration<double, std::milli>(clock.end - clock.start).count();
    const double cpu = clock.cpu_end - clock.cpu_start;
    std::printf(
        "in process:  download %.0f ms, engine thread CPU %.1f ms (%.1f %%), %zu gaps within "
        "sectors: "
        "min %.3f ms, median %.3f ms\n",
        wall, cpu, 100.0 * cpu / wall, gaps.size(), gaps.front(), gaps[gaps.size() / 2]);
    return true;
}

// Run under keltodfu-sim: starts the program given, waits for it with wait4
// and prints its CPU time against the download step's wall time.
int measureChild(char** argv) {
    const std::string out =
        (fs::temp_directory_path() / ("keltodfu_interval_" + std::to_string(::getpid()) + ".json"))
            .string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (e != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark failed: %s did not complete the update\n", argv[0]);
        fs::remove(out);
        return 1;
    }
    std::vector<std::string> lines;
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    file.close();
    fs::remove(out);
    const double wall = downloadStepMs(lines);
    if (wall <= 0) {
        std::fprintf(stderr, "benchmark failed: no download step in the program's output\n");
        return 1;
    }
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1e3; };
    const double cpu = ms(usage.ru_utime) + ms(usage.ru_stime);
    std::printf(
        "keltodfu:    download %.0f ms, whole-process CPU %.1f ms (%.1f %% of the download)\n",
        wall, cpu, 100.0 * cpu / wall);
    return 0;
}

int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure")
        return measureChild(argv + 2);

    const Bytes image = sampleImage(64 * 1024);
    std::printf("64 KiB image, --interval 1 (1 ms between transfer reports)\n");
    if (!inProcess(image)) {
        std::fprintf(stderr, "benchmark failed: the in-process update did not complete\n");
        return 1;
    }
    std::fflush(stdout);  // before the child's lines
    const fs::path bin = fs::path(argv[0]).parent_path();
    const fs::path img =
        fs::temp_directory_path() / ("keltodfu_interval_" + std::to_string(::getpid()) + ".img");
    {
        std::ofstream f(img, std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    const int rc =
        runProgram({(bin / "keltodfu-sim").string(), "--device", "restart-delay=20", "--",
                    fs::absolute(argv[0]).string(), "--measure", (bin / "keltodfu").string(),
                    "update", img.string(), "--interval", "1", "--json"});
    fs::remove(img);
    return rc;
}
