// Update throughput of the simulated bus. The ideal time of a modelled
// full-speed link (1 ms per report) is one slot for every report in either
// direction: (transfer reports + acknowledgements) x 1 ms.
// In this process (the engine on the bus of this process):
// 1. link 1 ms: the download time of a 512 KiB image against the ideal;
// 2. no link delay: transfer reports per second of the engine next to a bare
//    loop of the same writes and reads through the same transport.
// Through keltodfu-sim with the shipped `keltodfu update` (found beside this
// program), every call crossing the bus socket:
// 3. link 1 ms, sector sizes 256, 1024 and 4096: the download time against
//    the ideal;
// 4. no link delay: transfer reports per second, beside the figure of 2;
// 5. the simulator's VmRSS after the first and the fourth update of 2 MiB.
// With --gadget (as root, on a system with dummy_hcd: the real USB and HID
// stack), only this: a 64 KiB image at sectors of 256 and 4096 bytes through
// keltodfu-sim --gadget, against the ideal of a 1 ms/report link.
// It prints figures and asserts nothing about speed.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dfu_usb_com.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "sim_update_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
using C = DfuUsbCom;

struct DownloadTimer : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        if (e.step != EngineStep::Download)
            return;
        if (e.kind == EngineEventKind::StepStarted)
            start = Clock::now();
        if (e.kind == EngineEventKind::StepResult) {
            end = Clock::now();
            ok = e.outcome == StepOutcome::Success;
        }
    }
    double ms() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
    Clock::time_point start, end;
    bool ok = false;
};

// The number of transfer reports and acknowledgements of an image of `size`
// bytes in sectors of `sector` bytes, from the protocol (the device's sector
// rule) rather than the simulator's frame count, which also counts the
// requests outside the download.
struct DownloadReports {
    size_t transfer = 0;
    size_t acks = 0;
    size_t total() const { return transfer + acks; }
};

DownloadReports downloadReports(size_t size, size_t sector) {
    DownloadReports r;
    size_t pos = 0, acked = 0;
    while (pos < size) {
        pos += std::min<size_t>(62, size - pos);
        ++r.transfer;
        size_t c = pos / sector;
        if (c > acked || pos == size) {
            if (pos == size && c == acked)
                ++c;
            acked = c;
            ++r.acks;
        }
    }
    return r;
}

Bytes imageFile(size_t size) {
    Bytes body(size - 72);  // the image head takes the rest
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 131 + 7);
    ImageLayout layout;
    layout.major = 9;
    return buildImage(body, layout);
}

int addDevice(int linkMs) {
    SimDeviceDescription layout;
    std::string error;
    parseDeviceDescription("link-ms=" + std::to_string(linkMs) + ",restart-delay=20", layout,
                           error);
    return simBus().addDevice(layout);
}

double engineDownloadMs(const DfuProgram& image, int linkMs, bool& ok) {
    simBus().reset();
    addDevice(linkMs);
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    HidDfuTransport transport(control);
    DownloadTimer timer;
    UpdateEngine engine(transport, timer, EnginePolicy::tool(), EngineConfig{});
    ok = engine.runUpdate(image) && timer.ok;
    return timer.ms();
}

// The same transfer reports and acknowledgement reads, without the engine.
double bareLoopMs(const DfuProgram& image, bool& ok) {
    simBus().reset();
    addDevice(0);
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    HidDevice& dev = control.dev_ctrl;
    ok = dev.open(control.list_ctrl.getIndexDevicePath(0));
    auto ask = [&](const Bytes& req, int limit) {
        return dev.send_datas(req) && dev.read_once_package(limit).status == 1;
    };
    const DfuProgramHead& h = image.dfu_head;
    ok = ok && ask(C::getConnectCmd(), 200) && ask(C::getSetMouseEnableCmd(0), 200) &&
         ask(C::getCheckVersionCmd(h.ih_load_addr, h.ih_ver.toBytes(),
                                   int64_t(image.file_datas_size), image.file_datas_crc32),
             200) &&
         ask(C::getDFUStartCmd(), 200) && dev.read_once_package(3000).status == 1;
    const auto t0 = Clock::now();
    const size_t S = image.file_datas_size, B = 256;
    size_t pos = 0, acked = 0;
    while (ok && pos < S) {
        const size_t n = std::min<size_t>(62, S - pos);
        ok = dev.send_datas(C::getDFUTransferCmd(image.file_datas.data() + pos, n));
        pos += n;
        size_t c = pos / B;
        if (c > acked || pos >= S) {
            if (pos >= S && c == acked)
                ++c;
            acked = c;
            ok = ok && dev.read_once_package(1000).status == 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    dev.close();
    return ms;
}

// The download of a 64 KiB image on the real stack beside the ideal.
int realStack() {
    SimPrograms programs;
    if (!findSimPrograms(programs)) {
        std::fprintf(stderr, "keltodfu-sim or keltodfu not found beside this program\n");
        return 1;
    }
    char folder[] = "/tmp/bench-gadget-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/64k.img";
    const Bytes file = imageFile(64 * 1024);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    DfuProgram image;
    bool ok = image.setAndCheckProgramDatas(file);
    std::printf("64 KiB image on the real USB stack (keltodfu-sim --gadget, keltodfu update):\n");
    for (int sector : {256, 4096}) {
        const DownloadReports r = downloadReports(image.file_datas_size, size_t(sector));
        const double ms = simDownloadMs(
            programs, path, "restart-delay=20,buffer=" + std::to_string(sector), sector, true);
        ok = ok && ms >= 0;
        std::printf("  sector %4d: download %.0f ms, %.1f KiB/s; ideal of a 1 ms/report link %zu ms "
                    "(%zu + %zu reports), ratio %.2f\n",
                    sector, ms, 64.0 * 1000.0 / ms, r.total(), r.transfer, r.acks,
                    ms / double(r.total()));
    }
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "benchmark failed: an update on the real stack did not complete\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--gadget")
        return realStack();
    const Bytes file = imageFile(512 * 1024);
    DfuProgram image;
    if (!image.setAndCheckProgramDatas(file))
        return 1;
    const size_t size = image.file_datas_size;
    const DownloadReports at256 = downloadReports(size, 256);

    bool ok1 = false, ok2 = false, ok3 = false;
    const double linked = engineDownloadMs(image, 1, ok1);
    // Best of several runs: the machine may be busy with other work.
    double engineFree = 1e30, bare = 1e30;
    for (int i = 0; i < 5; ++i) {
        engineFree = std::min(engineFree, engineDownloadMs(image, 0, ok2));
        bare = std::min(bare, bareLoopMs(image, ok3));
    }
    simBus().reset();
    if (!ok1 || !ok2 || !ok3) {
        std::fprintf(stderr, "benchmark failed: an update or the bare loop did not complete\n");
        return 1;
    }
    const double engineRate = at256.transfer / (engineFree / 1000.0);
    std::printf("512 KiB image: %zu transfer reports; sector 256 bytes: %zu acknowledgements\n",
                at256.transfer, at256.acks);
    std::printf("in this process:\n");
    std::printf("  link 1 ms/report: download %.1f ms, ideal %zu ms, ratio %.3f\n", linked,
                at256.total(), linked / double(at256.total()));
    std::printf("  no link delay:    engine %.0f reports/s, bare loop %.0f reports/s, ratio %.3f\n",
                engineRate, at256.transfer / (bare / 1000.0), bare / engineFree);

    SimPrograms programs;
    if (!findSimPrograms(programs)) {
        std::fprintf(stderr, "keltodfu-sim or keltodfu not found beside this program\n");
        return 1;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "bench-update-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    const std::string small = folder + "/512k.img", big = folder + "/2m.img";
    std::ofstream(small, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const Bytes bigFile = imageFile(2 * 1024 * 1024);
    std::ofstream(big, std::ios::binary)
        .write(reinterpret_cast<const char*>(bigFile.data()), std::streamsize(bigFile.size()));

    bool ok = true;
    std::printf("through keltodfu-sim (keltodfu update):\n");
    for (int sector : {256, 1024, 4096}) {
        const DownloadReports r = downloadReports(size, size_t(sector));
        const std::string buffer = std::to_string(sector);
        const double ms =
            simDownloadMs(programs, small, "restart-delay=20,link-ms=1,buffer=" + buffer, sector);
        ok = ok && ms >= 0;
        std::printf(
            "  link 1 ms/report, sector %4d: download %.0f ms, ideal %zu ms (%zu + %zu reports), "
            "ratio %.3f\n",
            sector, ms, r.total(), r.transfer, r.acks, ms / double(r.total()));
    }
    double simFree = 1e30;
    for (int i = 0; i < 5 && ok; ++i) {
        const double ms = simDownloadMs(programs, small, "restart-delay=20", 256);
        ok = ms >= 0;
        simFree = std::min(simFree, std::max(ms, 1.0));
    }
    if (ok) {
        std::printf("  no link delay,     sector  256: %.0f reports/s (in this process %.0f)\n",
                    at256.transfer / (simFree / 1000.0), engineRate);
    }
    const std::vector<long> rss = simMemoryOverRuns(programs, big, 4);
    ok = ok && !rss.empty();
    if (!rss.empty()) {
        std::printf("  2 MiB update, keltodfu-sim VmRSS: after run 1 %ld kB, after run 4 %ld kB\n",
                    rss.front(), rss.back());
    }
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "benchmark failed: an update under keltodfu-sim did not complete\n");
        return 1;
    }
    return 0;
}
