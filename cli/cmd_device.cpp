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
#include "file_path.h"
#include "device_run.h"
#include "interrupt.h"
#include "run_waiter.h"
#include "record_file.h"
#include "run_outcome.h"
#include "run_record.h"
#include "station.h"
#include "step_labels.h"
#include "stop_request.h"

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
    "                       [--leave-dfu] [--json] [--record FILE]\n"
    "       keltodfu update IMAGE --all [--jobs N] [device options] [--buffer BYTES]\n"
    "                       [--interval MS] [--leave-dfu] [--json] [--record FILE]\n"
    "\n"
    "Updates the device with IMAGE: opens it, enters DFU mode, sends the image\n"
    "sector by sector, checks the CRC-32, restarts the device and waits until it\n"
    "reports the new version. With --leave-dfu it leaves DFU mode instead of\n"
    "restarting: the image is downloaded and its CRC-32 checked, and the device is\n"
    "not restarted; whether it keeps the image is up to the device.\n"
    "Without --device or --path the first listed interface that answers is used.\n"
    "\n"
    "  --buffer BYTES    device receive-buffer (sector) size, default 256\n"
    "  --interval MS     minimum interval between transfer reports, default 0\n"
    "  --record FILE     append one JSON line per device and run to FILE (time,\n"
    "                    host, image, device, versions before and after, result)\n"
    "  --leave-dfu       end by leaving DFU mode instead of restarting (the device\n"
    "                    is not restarted and keeps its running version)\n"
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

// The run on a worker of its own; this thread only waits and turns Ctrl-C
// into the run's stop. The printer gets every event on the worker.
bool runPrinted(RunRequest request, EngineObserver& printer) {
    DeviceRun run(std::move(request), [&printer](const EngineEvent& e) { printer.onEvent(e); });
    return runToEnd(run, stopWanted) && run.succeeded();
}

int usage(const char* text, const std::string& error) {
    std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(error).c_str());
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
    // Ctrl-C before a request is seen before that request goes out.
    c.stopSource = stopWanted;
    return c;
}

RunRequest deviceRequest(const DeviceOptions& o, const EngineConfig& config) {
    RunRequest r;
    r.vid = o.vid;
    r.pid = o.pid;
    r.filter = o.filter;
    r.policy = EnginePolicy::tool();
    r.config = config;
    return r;
}

// The reason of a failed run in the final JSON object, when there is one.
void printReasonFields(const RunSummary& run) {
    if (run.reason().empty())
        return;
    std::printf(", \"reason\": \"%s\", \"reason_text\": \"%s\"", run.reasonKey(),
                jsonEscape(run.reason()).c_str());
    if (!run.accessHint().empty())
        std::printf(", \"hint\": \"%s\"", jsonEscape(run.accessHint()).c_str());
}

// `recordError`: why the production record could not be written after a
// run that updated the device; the command then fails, and says both.
int finishRun(bool ok, bool json, const RunSummary& run, bool leftDfu = false,
              const std::string& recordError = {}) {
    const RunOutcome outcome = runOutcome(ok, stopStatus());
    const bool stopped = ok ? false : stopWanted();
    const bool recordLost = ok && !recordError.empty();
    if (json) {
        std::printf("{\"event\": \"end\", \"result\": \"%s\"",
                    recordLost ? "failure" : outcome.result);
        if (ok && leftDfu)
            std::printf(", \"completion\": \"left_dfu_mode\", \"restarted\": false");
        if (recordLost) {
            std::printf(", \"device_updated\": true, \"record_written\": false, \"reason\": "
                        "\"record_not_written\", \"reason_text\": \"%s\"",
                        jsonEscape(recordError).c_str());
        }
        if (!ok && !run.failedStep.empty())
            std::printf(", \"failed_step\": \"%s\"", jsonEscape(run.failedStep).c_str());
        if (!ok && run.restartSent)
            std::printf(", \"restart_sent\": true");
        if (!ok)
            printReasonFields(run);
        std::printf("}\n");
    } else if (recordLost) {
        std::fprintf(stderr, "keltodfu: the device was updated, but its record was not written\n");
    } else if (stopped) {
        std::fprintf(stderr, "keltodfu: stopped%s%s\n",
                     platform::InterruptGuard::outputClosed() ? " (the output was closed)" : "",
                     run.restartSent ? "; the restart command had been sent: the device may "
                                       "come back with the new image"
                                     : "");
    } else if (!ok) {
        std::fprintf(stderr, "keltodfu: failed at step: %s\n",
                     run.failedStep.empty() ? "unknown" : run.failedStep.c_str());
        if (!run.reason().empty())
            std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(run.reason()).c_str());
        if (!run.accessHint().empty())
            std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(run.accessHint()).c_str());
    }
    std::fflush(stdout);
    return recordLost ? EXIT_FAILED : outcome.exitCode;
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
    valued.insert({"buffer", "interval", "jobs", "record"});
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
    const std::string recordFile = args.value("record");
    if (args.has("record")) {
        // Refused before any device is touched, not after an update.
        if (recordFile.empty())
            return usage(kUpdateUsage, "--record must name a file");
        // An output never names an input: JSON appended to the image would spoil it.
        if (namesSameFile(recordFile, args.positional()[0]))
            return usage(kUpdateUsage, "--record names the image itself: choose another file");
        if (platform::isStandardOutputFile(recordFile))
            return usage(kUpdateUsage,
                         "--record names the file the program's output goes to: choose another file");
        // The record holds the versions the device ran before.
        config.readVersionsFirst = true;
    }
    // Checked (and so created) last, once nothing else refuses the run: a
    // refused run leaves no record file behind.
    auto recordWritable = [&] {
        if (recordFile.empty() || platform::checkRecordFile(recordFile, error))
            return true;
        std::fprintf(stderr, "keltodfu: the record file %s cannot be written: %s\n",
                     terminalSafe(recordFile).c_str(), error.c_str());
        return false;
    };

    DfuProgram image;
    const std::string& path = args.positional()[0];
    if (!image.loadProgramFile(path)) {
        std::fprintf(stderr, "keltodfu: %s: %s\n", terminalSafe(path).c_str(), imageErrorText(image.lastError()));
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
        station.recordFile = recordFile;
        station.imagePath = path;
        if (args.has("jobs")) {
            auto v = parseNumber(args.value("jobs"), 256);
            if (!v || *v == 0)
                return usage(kUpdateUsage, "--jobs must be 1 to 256");
            station.jobs = int(*v);
        }
        if (!recordWritable())
            return EXIT_FAILED;
        return runStation(image, station);
    }
    if (args.has("jobs"))
        return usage(kUpdateUsage, "--jobs goes with --all");
    if (!recordWritable())
        return EXIT_FAILED;

    EnginePrinter printer(stdout, stderr, json, !json && platform::isTerminal(stderr),
                          config.leaveDfuWhenDone);
    RunRequest request = deviceRequest(dev, config);
    request.kind = RunRequest::Kind::Update;
    request.image = image;
    // The interfaces as listed before the run: the record's device strings.
    HidDeviceList listed(dev.vid, dev.pid, dev.filter);
    if (!recordFile.empty())
        listed.findDevice();
    const RecordImage recordImage = RecordImage::of(path, image);
    RunRecord record(recordImage, listed);
    platform::InterruptGuard guard;
    DeviceRun run(std::move(request), [&printer, &record](const EngineEvent& e) {
        printer.onEvent(e);
        record.take(e);
    });
    const bool ok = runToEnd(run, stopWanted) && run.succeeded();
    // The record first, so that the final result can say whether it was written.
    std::string recordError;
    if (!recordFile.empty()) {
        const RunOutcome outcome = runOutcome(ok, stopStatus());
        const std::string line = record.line(outcome.result, printer.summary().reason());
        if (!appendRecord(recordFile, line, &recordError) && recordError.empty())
            recordError = "not written";
    }
    return finishRun(ok, json, printer.summary(), config.leaveDfuWhenDone, recordError);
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

    DeviceFunction f;
    size_t positional = 0;
    if (name == "versions") {
        f = DeviceFunction::ReadVersions;
    } else if (name == "restart") {
        f = DeviceFunction::Restart;
    } else {
        if (args.positional().empty())
            return usage(kFunctionUsage, "boot needs enter or leave");
        const std::string& mode = args.positional()[0];
        if (mode == "enter")
            f = DeviceFunction::BootEnter;
        else if (mode == "leave")
            f = DeviceFunction::BootLeave;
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
    // A versions run in JSON prints only the final object.
    EnginePrinter printer(json ? nullptr : stdout, stderr, false, false);
    RunRequest request = deviceRequest(dev, engineConfig(dev));
    request.kind = RunRequest::Kind::Function;
    request.function = f;
    platform::InterruptGuard guard;
    const bool ok = runPrinted(std::move(request), printer);
    if (json) {
        auto field = [](const std::string& v) {
            return v.empty() ? std::string("null") : "\"" + v + "\"";
        };
        const RunSummary& run = printer.summary();
        const RunOutcome outcome = runOutcome(ok, stopStatus());
        // Each version in both forms: the device's fields and the version text.
        std::printf("{\"result\": \"%s\", \"controller\": %s, \"app\": %s, "
                    "\"controller_version\": %s, \"app_version\": %s",
                    outcome.result, field(run.versions[0]).c_str(), field(run.versions[1]).c_str(),
                    field(run.versionTexts[0]).c_str(), field(run.versionTexts[1]).c_str());
        if (!ok)
            printReasonFields(run);
        std::printf("}\n");
        return outcome.exitCode;
    }
    return finishRun(ok, false, printer.summary());
}
