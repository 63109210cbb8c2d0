// keltodfu update | versions | restart | boot enter|leave: the update and
// the device functions with the tool's rules, over the HID transport.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "console.h"
#include "device_options.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "engine_printer.h"
#include "file_bytes.h"
#include "file_path.h"
#include "image_file.h"
#include "device_run.h"
#include "interrupt.h"
#include "run_waiter.h"
#include "record_file.h"
#include "run_outcome.h"
#include "record_append.h"
#include "run_record.h"
#include "station.h"
#include "watch.h"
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
    "       keltodfu update IMAGE --watch [--jobs N] [--skip-current] [device options]\n"
    "                       [--buffer BYTES] [--interval MS] [--json] [--record FILE]\n"
    "       keltodfu update IMAGE --all [--jobs N] [--allow-unidentified] [device options]\n"
    "                       [--buffer BYTES] [--interval MS] [--leave-dfu] [--json]\n"
    "                       [--record FILE]\n"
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
    "  --watch           update every matching interface as it is plugged in, once\n"
    "                    per plug-in (its own restart is not one), until Ctrl-C; one\n"
    "                    line per device as it ends, then a summary\n"
    "  --skip-current    with --watch, leave a device alone whose image area already\n"
    "                    runs the image's version (counted as skipped)\n"
    "  --jobs N          with --all or --watch, at most N devices at a time\n"
    "                    (default: all)\n"
    "  --allow-unidentified\n"
    "                    with --all, go on although several interfaces have neither\n"
    "                    a port nor a serial number (which one came back after its\n"
    "                    restart is then told by its path alone, which can be wrong)\n"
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
    c.stopNowSource = stopNowWanted;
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

// The end object of a run that failed before it started.
void printRefusedEnd(const char* reasonKey, const std::string& text,
                     std::optional<EngineStep> failedStep) {
    std::printf("{\"event\": \"end\", \"result\": \"failure\"");
    if (failedStep) {
        std::printf(", \"failed_step\": \"%s\", \"failed_step_label\": \"%s\"",
                    stepKey(*failedStep), stepName(*failedStep));
    }
    std::printf(", \"reason\": \"%s\", \"reason_text\": \"%s\"}\n", reasonKey,
                jsonEscape(text).c_str());
    std::fflush(stdout);
}

// A run refused before it started (its image, its record file): the reason
// on standard error and, with --json, the end object that every update ends
// with. `failedStep`: the step whose check refused it, when one did.
int refuseRun(bool json, const char* reasonKey, const std::string& text,
              std::optional<EngineStep> failedStep = std::nullopt) {
    std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(text).c_str());
    if (json)
        printRefusedEnd(reasonKey, text, failedStep);
    return EXIT_FAILED;
}

// Loads the image of an update, checking first what the file's size alone
// tells: a file the protocol could never send (its size announced in 32
// bits, its sectors numbered in 16) is refused before it is read, and a file
// whose bytes do not fit in memory is refused with that reason. False after
// refuseRun has said why.
bool loadUpdateImage(const std::string& path, const EngineConfig& config, bool json,
                     DfuProgram& image) {
    uint64_t size = 0;
    const FileReadError sized = regularFileSize(path, DfuProgram::MAX_FILE_SIZE, size);
    if (sized != FileReadError::None) {
        refuseRun(json, "image_refused", path + ": " + imageErrorText(imageErrorOf(sized)));
        return false;
    }
    if (UpdateEngine::checkTransfer(config, size) == SettingsError::TooManySectors) {
        EngineEvent e;  // what the engine's own check of the settings would say
        e.step = EngineStep::Settings;
        e.settingsError = SettingsError::TooManySectors;
        e.fileSize = uint32_t(size);  // at most MAX_FILE_SIZE: fits
        e.sectors = UpdateEngine::sectorsFor(size, config.sectorSize);
        refuseRun(json, settingsErrorKey(e.settingsError), path + ": " + settingsErrorText(e),
                  EngineStep::Settings);
        return false;
    }
    if (image.loadProgramFile(path))
        return true;
    const ImageError why = image.lastError();
    if (why == ImageError::OutOfMemory) {
        refuseRun(json, "out_of_memory",
                  strFormat("%s: %s (%llu bytes)", path.c_str(), imageErrorText(why),
                            (unsigned long long)size));
    } else {
        refuseRun(json, "image_refused", path + ": " + imageErrorText(why));
    }
    return false;
}

// `stopped`: the run ended because of a stop (a stop that waited for the
// restarted device's verdict did not). `recorded`: a record line was asked
// for; `recordError`: why it could not be written. After a run that updated
// the device a lost record fails the command, which says both.
int finishRun(bool ok, bool stopped, bool json, const RunSummary& run, bool leftDfu = false,
              bool recorded = false, const std::string& recordError = {}) {
    const RunOutcome outcome = runOutcome(ok, stopped ? stopStatus() : 0);
    const bool recordLost = ok && !recordError.empty();
    if (json) {
        std::printf("{\"event\": \"end\", \"result\": \"%s\"",
                    recordLost ? "failure" : outcome.result);
        if (ok && leftDfu)
            std::printf(", \"completion\": \"left_dfu_mode\", \"restarted\": false");
        if (recordLost) {
            std::printf(", \"device_updated\": true, \"reason\": \"record_not_written\", "
                        "\"reason_text\": \"%s\"",
                        jsonEscape(recordError).c_str());
        }
        if (recorded) {
            std::printf(", \"record_written\": %s", recordError.empty() ? "true" : "false");
            if (!recordError.empty())
                std::printf(", \"record_error\": \"%s\"", jsonEscape(recordError).c_str());
        }
        if (!ok && !run.failedStep.empty()) {
            std::printf(", \"failed_step\": \"%s\", \"failed_step_label\": \"%s\"",
                        jsonEscape(run.failedStepKey).c_str(), jsonEscape(run.failedStep).c_str());
        }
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
    if (!args.parse(argv, valued,
                    {"leave-dfu", "json", "all", "allow-unidentified", "watch", "skip-current"},
                    error))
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
    // Opened (and so created) last, once nothing else refuses the run: a
    // refused run leaves no record file behind. Every line of the run goes
    // through this one descriptor, whatever takes the path's place meanwhile.
    platform::RecordFile record;
    auto recordWritable = [&] {
        if (recordFile.empty() || record.open(recordFile, error))
            return true;
        refuseRun(json, "record_not_writable",
                  "the record file " + recordFile + " cannot be written: " + error);
        return false;
    };

    DfuProgram image;
    const std::string& path = args.positional()[0];
    if (!loadUpdateImage(path, config, json, image))
        return EXIT_FAILED;

    if (args.has("all") && args.has("watch"))
        return usage(kUpdateUsage, "--all and --watch do not go together");
    if (args.has("skip-current") && !args.has("watch"))
        return usage(kUpdateUsage, "--skip-current goes with --watch");
    if (args.has("all") || args.has("watch")) {
        if (!dev.name.empty() || !dev.path.empty())
            return usage(kUpdateUsage, std::string(args.has("all") ? "--all" : "--watch") +
                                           " updates every matching interface: no --device or "
                                           "--path");
        StationOptions station;
        station.device = dev;
        station.config = config;
        station.json = json;
        station.live = !json && platform::isTerminal(stdout);
        station.recordFile = recordFile;
        station.record = recordFile.empty() ? nullptr : &record;
        station.imagePath = path;
        if (args.has("jobs")) {
            auto v = parseNumber(args.value("jobs"), 256);
            if (!v || *v == 0)
                return usage(kUpdateUsage, "--jobs must be 1 to 256");
            station.jobs = int(*v);
        }
        station.allowUnidentified = args.has("allow-unidentified");
        if (args.has("watch")) {
            if (station.allowUnidentified)
                return usage(kUpdateUsage, "--allow-unidentified goes with --all");
            WatchOptions watch;
            watch.station = station;
            watch.station.live = false;
            watch.skipCurrent = args.has("skip-current");
            return runWatch(image, watch, recordWritable);
        }
        return runStation(image, station, recordWritable);
    }
    if (args.has("jobs"))
        return usage(kUpdateUsage, "--jobs goes with --all or --watch");
    if (args.has("allow-unidentified"))
        return usage(kUpdateUsage, "--allow-unidentified goes with --all");
    if (!recordWritable())
        return EXIT_FAILED;

    EnginePrinter printer(stdout, stderr, json, !json && platform::isTerminal(stderr),
                          config.leaveDfuWhenDone);
    // The record's facts first: the run then takes the image itself, so
    // that a large one is held once, not twice.
    const RecordImage recordImage = RecordImage::of(path, image);
    RunRequest request = deviceRequest(dev, config);
    request.kind = RunRequest::Kind::Update;
    request.image = std::move(image);
    // The interfaces as listed before the run: the record's device strings.
    HidDeviceList listed(dev.vid, dev.pid, dev.filter);
    if (!recordFile.empty())
        listed.findDevice();
    RunRecord runRecord(recordImage, listed);
    platform::InterruptGuard guard;
    DeviceRun run(std::move(request), [&printer, &runRecord](const EngineEvent& e) {
        printer.onEvent(e);
        runRecord.take(e);
    });
    const bool ok = runToEnd(run, stopWanted) && run.succeeded();
    const bool stopped = !ok && run.stopped();
    // The record first, so that the final result can say whether it was written.
    std::string recordError;
    if (!recordFile.empty()) {
        const RunOutcome outcome = runOutcome(ok, stopped ? stopStatus() : 0);
        const std::string line = runRecord.line(outcome.result, printer.summary().reason());
        if (!appendRecord(record, recordFile, line, &recordError) && recordError.empty())
            recordError = "not written";
    }
    return finishRun(ok, stopped, json, printer.summary(), config.leaveDfuWhenDone,
                     !recordFile.empty(), recordError);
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
        // Each version in both forms, as the records give them: the version
        // text, and the device's fields as `_hex`.
        std::printf("{\"result\": \"%s\", \"controller\": %s, \"app\": %s, "
                    "\"controller_hex\": %s, \"app_hex\": %s",
                    outcome.result, field(run.versionTexts[0]).c_str(),
                    field(run.versionTexts[1]).c_str(), field(run.versions[0]).c_str(),
                    field(run.versions[1]).c_str());
        if (!ok)
            printReasonFields(run);
        std::printf("}\n");
        return outcome.exitCode;
    }
    return finishRun(ok, !ok && stopWanted(), false, printer.summary());
}
