// keltodfu update | versions | restart | boot enter|leave: the update and
// the device functions with the tool's rules, over the HID transport.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "console.h"
#include "device_options.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "engine_printer.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "interrupt.h"
#include "run_outcome.h"
#include "station.h"
#include "step_labels.h"

namespace {

const char* kDeviceOptions =
    "device options:\n"
    "  --vid HEX         vendor identifier (default 046D; 0 means any)\n"
    "  --pid HEX         product identifier (default C077; 0 means any)\n"
    "  --filter TEXT     text the interface path must contain (default \"&MI_02\")\n"
    "  --device NAME     use only the listed interface with this display name\n"
    "  --path PATH       use only the interface at this path\n";

const char* kUpdateUsage =
    "usage: keltodfu update IMAGE [device options] [--buffer BYTES] [--interval MS]\n"
    "                       [--leave-dfu] [--json]\n"
    "       keltodfu update IMAGE --all [--jobs N] [device options] [--buffer BYTES]\n"
    "                       [--interval MS] [--leave-dfu] [--json]\n"
    "\n"
    "Updates the device with IMAGE: opens it, enters DFU mode, sends the image\n"
    "sector by sector, checks the CRC-32, restarts the device and waits until it\n"
    "reports the new version. With --leave-dfu it leaves DFU mode instead of\n"
    "restarting: the image is downloaded and checked, and the device installs it\n"
    "when it next restarts.\n"
    "Without --device or --path the first listed interface that answers is used.\n"
    "\n"
    "  --buffer BYTES    device receive-buffer (sector) size, default 256\n"
    "  --interval MS     minimum interval between transfer reports, default 0\n"
    "  --leave-dfu       end by leaving DFU mode instead of restarting (the new\n"
    "                    version is installed at the device's next restart)\n"
    "  --json            one JSON object per event line, then a final result object\n"
    "  --all             update every matching interface at once (a production\n"
    "                    station): one line per device, then a summary that names\n"
    "                    the failures; exit 0 only when every device was updated\n"
    "  --jobs N          with --all, at most N devices at a time (default: all)\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 130 stopped by Ctrl-C.\n\n";

const char* kFunctionUsage =
    "usage: keltodfu versions [device options] [--json]\n"
    "       keltodfu restart [device options]\n"
    "       keltodfu boot enter|leave [device options]\n"
    "\n"
    "  versions          read the firmware versions of the controller and app areas\n"
    "  restart           restart the device\n"
    "  boot enter|leave  switch the forced-upgrade (boot) mode on or off\n\n";

// Set from a signal handler, or on Windows from the console's thread.
std::atomic<UpdateEngine*> g_engine{nullptr};
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stored from a signal handler");

void onInterrupt() {
    g_interrupted = true;
    if (UpdateEngine* e = g_engine.load())
        e->requestStop();
}

// Ctrl-C asks the engine to stop as the tool's stop button does.
class InterruptGuard {
public:
    explicit InterruptGuard(UpdateEngine& e) : os_(onInterrupt) { g_engine.store(&e); }
    ~InterruptGuard() { g_engine.store(nullptr); }

private:
    platform::InterruptGuard os_;
};

int usage(const char* text, const std::string& error) {
    std::fprintf(stderr, "keltodfu: %s\n", error.c_str());
    std::fputs(text, stderr);
    std::fputs(kDeviceOptions, stderr);
    return EXIT_USAGE;
}

EngineConfig engineConfig(const DeviceOptions& o) {
    EngineConfig c;
    c.preferredName = o.name;
    c.preferredPath = o.path;
    c.onlyPreferred = !o.name.empty() || !o.path.empty();
    c.selectedIndex = -1;  // nothing is selected on a command line
    return c;
}

int finishRun(bool ok, bool json, const RunSummary& run, bool leftDfu = false) {
    const RunOutcome outcome = runOutcome(ok, g_interrupted.load());
    const bool stopped = outcome.exitCode == EXIT_INTERRUPTED;
    if (json) {
        std::printf("{\"event\": \"end\", \"result\": \"%s\"", outcome.result);
        if (ok && leftDfu)
            std::printf(", \"installed_at_next_restart\": true");
        if (!ok && !run.failedStep.empty())
            std::printf(", \"failed_step\": \"%s\"", jsonEscape(run.failedStep).c_str());
        if (!ok && !run.reason().empty()) {
            std::printf(", \"reason\": \"%s\", \"reason_text\": \"%s\"", run.reasonKey(),
                        jsonEscape(run.reason()).c_str());
            if (!run.accessHint().empty())
                std::printf(", \"hint\": \"%s\"", jsonEscape(run.accessHint()).c_str());
        }
        std::printf("}\n");
    } else if (stopped) {
        std::fprintf(stderr, "keltodfu: stopped\n");
    } else if (!ok) {
        std::fprintf(stderr, "keltodfu: failed at step: %s\n",
                     run.failedStep.empty() ? "unknown" : run.failedStep.c_str());
        if (!run.reason().empty())
            std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(run.reason()).c_str());
        if (!run.accessHint().empty())
            std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(run.accessHint()).c_str());
    }
    std::fflush(stdout);
    return outcome.exitCode;
}

}  // namespace

int runUpdateCommand(const std::vector<std::string>& argv) {
    if (wantsHelp(argv)) {
        std::fputs(kUpdateUsage, stdout);
        std::fputs(kDeviceOptions, stdout);
        return EXIT_OK;
    }
    Args args;
    std::string error;
    std::set<std::string> valued = kDeviceValued;
    valued.insert({"buffer", "interval", "jobs"});
    if (!args.parse(argv, valued, {"leave-dfu", "json", "all"}, error))
        return usage(kUpdateUsage, error);
    if (args.positional().size() != 1)
        return usage(kUpdateUsage, "update takes one IMAGE");
    DeviceOptions dev;
    if (!readDeviceOptions(args, dev, error))
        return usage(kUpdateUsage, error);
    EngineConfig config = engineConfig(dev);
    if (args.has("buffer")) {
        auto v = parseNumber(args.value("buffer"), 0xFFFF);
        if (!v || *v == 0)
            return usage(kUpdateUsage, "--buffer must be a size from 1 to 65535 bytes");
        config.sectorSize = int(*v);
    }
    if (args.has("interval")) {
        auto v = parseNumber(args.value("interval"), 0xFFFF);
        if (!v)
            return usage(kUpdateUsage, "--interval must be 0 to 65535 ms");
        config.transferIntervalMs = int(*v);
    }
    config.leaveDfuWhenDone = args.has("leave-dfu");
    const bool json = args.has("json");

    DfuProgram image;
    const std::string& path = args.positional()[0];
    if (!image.loadProgramFile(path)) {
        std::fprintf(stderr, "keltodfu: %s: %s\n", path.c_str(), imageErrorText(image.lastError()));
        return EXIT_FAILED;
    }

    if (args.has("all")) {
        if (!dev.name.empty() || !dev.path.empty())
            return usage(kUpdateUsage,
                         "--all updates every matching interface: no --device or --path");
        StationOptions station;
        station.device = dev;
        station.config = config;
        station.json = json;
        station.live = !json && platform::isTerminal(stdout);
        if (args.has("jobs")) {
            auto v = parseNumber(args.value("jobs"), 256);
            if (!v || *v == 0)
                return usage(kUpdateUsage, "--jobs must be 1 to 256");
            station.jobs = int(*v);
        }
        return runStation(image, station);
    }
    if (args.has("jobs"))
        return usage(kUpdateUsage, "--jobs goes with --all");

    HidDeviceControl control(dev.vid, dev.pid, dev.filter);
    control.list_ctrl.findDevice();
    HidDfuTransport transport(control);
    EnginePrinter printer(stdout, stderr, json, !json && platform::isTerminal(stderr),
                          config.leaveDfuWhenDone);
    UpdateEngine engine(transport, printer, EnginePolicy::tool(), config);
    bool ok;
    {
        InterruptGuard guard(engine);
        ok = engine.runUpdate(image);
    }
    return finishRun(ok, json, printer.summary(), config.leaveDfuWhenDone);
}

int runDeviceFunctionCommand(const std::string& name, const std::vector<std::string>& argv) {
    if (wantsHelp(argv)) {
        std::fputs(kFunctionUsage, stdout);
        std::fputs(kDeviceOptions, stdout);
        return EXIT_OK;
    }
    Args args;
    std::string error;
    const std::set<std::string> flags =
        name == "versions" ? std::set<std::string>{"json"} : std::set<std::string>{};
    if (!args.parse(argv, kDeviceValued, flags, error))
        return usage(kFunctionUsage, error);

    UpdateEngine::Function f;
    size_t positional = 0;
    if (name == "versions") {
        f = UpdateEngine::Function::ReadVersions;
    } else if (name == "restart") {
        f = UpdateEngine::Function::Restart;
    } else {
        if (args.positional().empty())
            return usage(kFunctionUsage, "boot needs enter or leave");
        const std::string& mode = args.positional()[0];
        if (mode == "enter")
            f = UpdateEngine::Function::BootEnter;
        else if (mode == "leave")
            f = UpdateEngine::Function::BootLeave;
        else
            return usage(kFunctionUsage, "boot needs enter or leave, not '" + mode + "'");
        positional = 1;
    }
    if (args.positional().size() != positional)
        return usage(kFunctionUsage, "unexpected argument");
    DeviceOptions dev;
    if (!readDeviceOptions(args, dev, error))
        return usage(kFunctionUsage, error);

    const bool json = args.has("json");
    HidDeviceControl control(dev.vid, dev.pid, dev.filter);
    control.list_ctrl.findDevice();
    HidDfuTransport transport(control);
    // A versions run in JSON prints only the final object.
    EnginePrinter printer(json ? nullptr : stdout, stderr, false, false);
    UpdateEngine engine(transport, printer, EnginePolicy::tool(), engineConfig(dev));
    bool ok;
    {
        InterruptGuard guard(engine);
        ok = engine.runFunction(f);
    }
    if (json) {
        auto field = [](const std::string& v) {
            return v.empty() ? std::string("null") : "\"" + v + "\"";
        };
        const RunSummary& run = printer.summary();
        const RunOutcome outcome = runOutcome(ok, g_interrupted.load());
        std::printf("{\"result\": \"%s\", \"controller\": %s, \"app\": %s", outcome.result,
                    field(run.versions[0]).c_str(), field(run.versions[1]).c_str());
        if (!ok && !run.reason().empty()) {
            std::printf(", \"reason\": \"%s\", \"reason_text\": \"%s\"", run.reasonKey(),
                        jsonEscape(run.reason()).c_str());
            if (!run.accessHint().empty())
                std::printf(", \"hint\": \"%s\"", jsonEscape(run.accessHint()).c_str());
        }
        std::printf("}\n");
        return outcome.exitCode;
    }
    return finishRun(ok, false, printer.summary());
}
