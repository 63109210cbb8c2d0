#include "station.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "device_run.h"
#include "hid_device_list.h"
#include "interrupt.h"
#include "record_append.h"
#include "run_record.h"
#include "run_waiter.h"
#include "step_labels.h"
#include "stop_request.h"
#include "transfer_meter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Interfaces updated at once, at most.
constexpr size_t MAX_STATION = 256;

// Which interface came back as which device where the system cannot tell
// ports (a located device is told by its port in the engine), beside the
// engine's path rules: a path listed before the update belongs to its
// device; a new path is asked by one worker at a time.
class ReturnClaims {
public:
    explicit ReturnClaims(std::set<std::string> listed) : listed_(std::move(listed)) {}

    bool claim(int worker, const std::string& own, const std::string& path) {
        if (path == own)
            return true;
        std::lock_guard<std::mutex> lock(m_);
        if (listed_.count(path))
            return false;
        auto it = claimed_.find(path);
        if (it != claimed_.end() && it->second != worker)
            return false;
        claimed_[path] = worker;
        return true;
    }
    void release(int worker, const std::string& path) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = claimed_.find(path);
        if (it != claimed_.end() && it->second == worker)
            claimed_.erase(it);
    }

private:
    const std::set<std::string> listed_;
    mutable std::mutex m_;
    std::map<std::string, int> claimed_;
};

// The end of a long text, where names and paths of one kind differ.
std::string tailOf(const std::string& s, size_t n) {
    return s.size() <= n ? s : ".." + s.substr(s.size() - (n - 2));
}

// A path without the class identifier that closes every Windows-form path.
std::string shortPath(const std::string& path) {
    const size_t guid = path.rfind("#{");
    return guid == std::string::npos ? path : path.substr(0, guid);
}

struct DeviceState {
    std::string name;
    std::string path;
    std::string port;  // where it is plugged in; empty when the system cannot tell
    std::string step = "waiting";
    std::string failedStep;
    int failedWeight = 0;
    std::string failedKey;  // the step's JSON key
    std::string reason;     // why the open failed, when it did
    int progress = 0;
    TransferMeter meter;  // the download's bytes, rate and time left
    bool done = false;
    bool ok = false;
};

// "port 1-1.3" where the system tells ports, else the path.
std::string placeOf(const DeviceState& d) {
    return d.port.empty() ? d.path : "port " + d.port;
}

class Station {
public:
    Station(const StationOptions& o, const DfuProgram& image, const HidDeviceList& listed)
        : o_(o),
          image_(image),
          listed_(listed),
          record_image_(RecordImage::of(o.imagePath, image)),
          claims_(pathsOf(listed.entries())),
          start_(Clock::now()) {
        const std::vector<DeviceEntry>& entries = listed.entries();
        for (const DeviceEntry& e : entries) {
            DeviceState d;
            d.name = e.name;
            d.path = e.path;
            d.port = e.port;
            devices_.push_back(d);
        }
    }

    int run();

private:
    static std::set<std::string> pathsOf(const std::vector<DeviceEntry>& entries) {
        std::set<std::string> out;
        for (const DeviceEntry& e : entries)
            out.insert(e.path);
        return out;
    }

    void worker(int index);
    void workerWithoutMemory(int index);
    void onEvent(int index, const EngineEvent& e);
    void printEvent(int index, const EngineEvent& e);
    void drawLive();
    int summary();

    const StationOptions& o_;
    const DfuProgram& image_;
    const HidDeviceList& listed_;  // as listed before the updates, for the records
    const RecordImage record_image_;
    ReturnClaims claims_;
    Clock::time_point start_;
    std::mutex m_;  // devices_ and the output
    std::vector<DeviceState> devices_;
    bool drawn_ = false;
    std::atomic<size_t> next_{0};
    std::atomic<bool> not_told_apart_{false};  // a return that could be another device's
    std::atomic<int> records_lost_{0};         // record lines that could not be written
};

void Station::worker(int index) {
    const std::string own = devices_[size_t(index)].path;
    RunRequest request;
    request.kind = RunRequest::Kind::Update;
    request.image = image_;
    request.vid = o_.device.vid;
    request.pid = o_.device.pid;
    request.filter = o_.device.filter;
    request.policy = EnginePolicy::tool();
    request.config = o_.config;
    request.config.preferredPath = own;
    request.config.preferredName.clear();
    request.config.onlyPreferred = true;
    request.config.selectedIndex = -1;
    request.claimReturn = [this, index, own](const std::string& path) {
        return claims_.claim(index, own, path);
    };
    request.releaseReturn = [this, index](const std::string& path) {
        claims_.release(index, path);
    };
    RunRecord record(record_image_, listed_);
    DeviceRun run(std::move(request), [this, index, &record](const EngineEvent& e) {
        record.take(e);
        onEvent(index, e);
    });
    const bool ok = runToEnd(run, stopWanted) && run.succeeded();
    // A stop after the restart went out waits for the device's verdict:
    // that run is judged, not stopped.
    const bool stopped = !ok && run.stopped();
    if (o_.record != nullptr) {
        std::string reason;
        {
            std::lock_guard<std::mutex> lock(m_);
            reason = devices_[size_t(index)].reason;
        }
        const char* result = ok ? "success" : stopped ? "stopped" : "failure";
        // The workers take turns at the file: a slow write of one delays
        // the others' lines, it never costs them.
        if (!appendRecord(*o_.record, o_.recordFile, record.line(result, reason)))
            records_lost_.fetch_add(1);
    }
    std::lock_guard<std::mutex> lock(m_);
    DeviceState& d = devices_[size_t(index)];
    d.done = true;
    d.ok = ok;
    d.step = ok ? "updated" : (stopped ? "stopped" : "failed");
    if (o_.live)
        drawLive();
}

// Each worker holds its own copy of the image: one that cannot be had fails
// its device with that reason instead of ending the program.
void Station::workerWithoutMemory(int index) {
    std::lock_guard<std::mutex> lock(m_);
    DeviceState& d = devices_[size_t(index)];
    d.done = true;
    d.ok = false;
    d.step = "failed";
    d.reason = "not enough memory for this device's copy of the image";
    if (o_.live)
        drawLive();
}

void Station::onEvent(int index, const EngineEvent& e) {
    if (e.kind == EngineEventKind::StepResult && e.outcome == StepOutcome::NotToldApart)
        not_told_apart_.store(true);
    std::lock_guard<std::mutex> lock(m_);
    DeviceState& d = devices_[size_t(index)];
    switch (e.kind) {
        case EngineEventKind::StepStarted:
            if (e.step != EngineStep::ReadVersionArea)
                d.step = stepName(e.step);
            break;
        case EngineEventKind::StepResult:
            if (failureWeight(e) > d.failedWeight) {
                d.failedStep = stepName(e.step);
                d.failedKey = stepKey(e.step);
                d.failedWeight = failureWeight(e);
            }
            if (e.outcome == StepOutcome::OpenFail) {
                d.reason = openErrorText(e.openError);
                if (!e.detail.empty())
                    d.reason += " (" + e.detail + ")";
            }
            if (e.outcome == StepOutcome::BackWithOldFirmware || !seenInstead(e).empty())
                d.reason = outcomeReason(e);
            break;
        case EngineEventKind::StopDeferred:
            d.step = "stopping: waiting for the device to come back";
            break;
        case EngineEventKind::Progress:
            d.progress = e.progress;
            if (e.bytesTotal > 0)
                d.meter.sample(e.elapsedMs, e.bytesSent, e.bytesTotal);
            break;
        default:
            break;
    }
    if (o_.live)
        drawLive();
    else
        printEvent(index, e);
}

void Station::printEvent(int index, const EngineEvent& e) {
    const DeviceState& d = devices_[size_t(index)];
    const bool step =
        e.kind == EngineEventKind::StepStarted && e.step != EngineStep::ReadVersionArea;
    const bool result = e.kind == EngineEventKind::StepResult;
    if (e.kind == EngineEventKind::StopDeferred) {
        if (o_.json)
            std::printf("{\"event\": \"stopping\", \"device\": \"%s\", \"port\": %s, "
                        "\"waiting_for\": \"restart\", \"elapsed_ms\": %lld}\n",
                        jsonEscape(d.path).c_str(), jsonStringOrNull(d.port).c_str(),
                        (long long)e.elapsedMs);
        else
            std::printf("%s\tstopping: waiting for the device to come back\n",
                        terminalSafe(placeOf(d)).c_str());
        std::fflush(stdout);
        return;
    }
    if (!step && !result)
        return;  // progress shows on a terminal; the lines keep the steps
    if (o_.json) {
        std::printf("{\"event\": \"%s\", \"device\": \"%s\", \"port\": %s, \"step\": \"%s\"",
                    step ? "step" : "result", jsonEscape(d.path).c_str(),
                    jsonStringOrNull(d.port).c_str(), stepKey(e.step));
        if (result)
            std::printf(", \"result\": \"%s\"", outcomeKey(e.outcome));
        std::printf(", \"elapsed_ms\": %lld}\n", (long long)e.elapsedMs);
    } else {
        std::printf("%s\t%s%s%s\n", terminalSafe(placeOf(d)).c_str(), stepName(e.step),
                    result ? ": " : "", result ? terminalSafe(outcomeReason(e)).c_str() : "");
    }
    std::fflush(stdout);
}

void Station::drawLive() {
    if (drawn_)
        std::printf("\033[%zuA", devices_.size());
    for (const DeviceState& d : devices_) {
        std::printf(
            "\r\033[K%-28s %-28s %-24.24s %3d%%  %s\n", tailOf(terminalSafe(d.name), 28).c_str(),
            tailOf(terminalSafe(d.port.empty() ? shortPath(d.path) : placeOf(d)), 28).c_str(),
            d.step.c_str(), d.progress, d.meter.text().c_str());
    }
    drawn_ = true;
    std::fflush(stdout);
}

int Station::summary() {
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    int updated = 0;
    std::vector<const DeviceState*> failed;
    for (const DeviceState& d : devices_) {
        if (d.ok)
            ++updated;
        else
            failed.push_back(&d);
    }
    const bool stopped = stopWanted();
    const int lost = records_lost_.load();
    // A device without its record line fails the station: the record is
    // what a production line keeps. The result says so, as the exit status does.
    const char* result =
        failed.empty() ? (lost == 0 ? "success" : "failure") : (stopped ? "stopped" : "failure");
    if (o_.json) {
        std::printf("{\"event\": \"end\", \"result\": \"%s\", \"updated\": %d, \"failed\": [",
                    result, updated);
        for (size_t i = 0; i < failed.size(); ++i) {
            std::printf("%s{\"device\": \"%s\", \"port\": %s, \"step\": %s, \"step_label\": %s",
                        i ? ", " : "", jsonEscape(failed[i]->path).c_str(),
                        jsonStringOrNull(failed[i]->port).c_str(),
                        jsonStringOrNull(failed[i]->failedKey).c_str(),
                        jsonStringOrNull(failed[i]->failedStep).c_str());
            if (!failed[i]->reason.empty())
                std::printf(", \"reason_text\": \"%s\"", jsonEscape(failed[i]->reason).c_str());
            std::printf("}");
        }
        std::printf("], \"seconds\": %.3f, \"returns_ambiguous\": %s", secs,
                    not_told_apart_.load() ? "true" : "false");
        if (!o_.recordFile.empty())
            std::printf(", \"records_not_written\": %d", lost);
        std::printf("}\n");
    } else {
        std::printf("%d of %zu devices updated in %.3f s\n", updated, devices_.size(), secs);
        for (const DeviceState* d : failed) {
            // The port first: what a person at the line can find the board by.
            std::printf(
                "failed: %s (%s%s%s) at step: %s\n", terminalSafe(placeOf(*d)).c_str(),
                terminalSafe(d->name).c_str(), d->port.empty() ? "" : ", ",
                d->port.empty() ? "" : terminalSafe(d->path).c_str(),
                d->failedStep.empty() ? (stopped ? "stopped" : "unknown") : d->failedStep.c_str());
            if (!d->reason.empty())
                std::printf("        %s\n", terminalSafe(d->reason).c_str());
        }
        if (lost > 0)
            std::printf("%d record line%s could not be written: the devices were updated as "
                        "counted above, their records are missing\n",
                        lost, lost == 1 ? "" : "s");
        if (not_told_apart_.load()) {
            std::printf(
                "note: devices came back under new paths at the same time; which new "
                "path belongs to which device cannot be told apart\n");
        }
    }
    std::fflush(stdout);
    if (stopped && !failed.empty())
        return platform::InterruptGuard::exitStatus();
    return failed.empty() && lost == 0 ? EXIT_OK : EXIT_FAILED;
}

int Station::run() {
    const size_t count = devices_.size();
    const size_t jobs = o_.jobs > 0 ? std::min(count, size_t(o_.jobs)) : count;
    if (o_.live)
        drawLive();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs; ++t) {
        threads.emplace_back([this, count] {
            for (size_t i = next_++; i < count; i = next_++) {
                if (stopWanted())
                    break;
                try {
                    worker(int(i));
                } catch (const std::bad_alloc&) {
                    workerWithoutMemory(int(i));
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return summary();
}

}  // namespace

// With --json, the end object of a station refused before any device was
// touched; its reason is on standard error already.
void printRefusedEnd(const StationOptions& o, const char* reasonKey, const std::string& text) {
    if (!o.json)
        return;
    std::printf("{\"event\": \"end\", \"result\": \"failure\", \"updated\": 0, \"failed\": [], "
                "\"reason\": \"%s\", \"reason_text\": \"%s\"}\n",
                reasonKey, jsonEscape(text).c_str());
    std::fflush(stdout);
}

bool hidLayerReady(const StationOptions& options) {
    const std::string problem = hidLayerProblem();
    if (problem.empty())
        return true;
    std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(problem).c_str());
    printRefusedEnd(options, openErrorKey(OpenError::HidUnavailable), problem);
    return false;
}

int runStation(const DfuProgram& image, const StationOptions& options,
               const std::function<bool()>& ready) {
    if (!hidLayerReady(options))
        return EXIT_FAILED;
    HidDeviceList list(options.device.vid, options.device.pid, options.device.filter);
    list.findDevice();
    const std::vector<DeviceEntry>& entries = list.entries();
    if (entries.empty()) {
        std::fprintf(stderr, "keltodfu: no matching interface to update\n");
        printRefusedEnd(options, "no_interface", "no matching interface to update");
        return EXIT_FAILED;
    }
    if (entries.size() > MAX_STATION) {
        std::fprintf(stderr, "keltodfu: %zu interfaces match; at most %zu are updated at once\n",
                     entries.size(), MAX_STATION);
        printRefusedEnd(options, "too_many_interfaces",
                        strFormat("%zu interfaces match; at most %zu are updated at once",
                                  entries.size(), MAX_STATION));
        return EXIT_USAGE;
    }
    // Without a port or a serial number, a device that comes back under a
    // node another one left can be taken for it: the path rules can credit a
    // neighbour with the update.
    const size_t unidentified = size_t(std::count_if(
        entries.begin(), entries.end(),
        [](const DeviceEntry& e) { return e.port.empty() && e.serial.empty(); }));
    if (unidentified > 1 && !options.allowUnidentified) {
        std::fprintf(stderr,
                     "keltodfu: %zu interfaces have neither a port nor a serial number: which "
                     "one came back after its restart can only be guessed from its path, and a "
                     "neighbour may be credited with an update. Use devices with serial numbers "
                     "or a system that tells USB ports, or add --allow-unidentified to go on.\n",
                     unidentified);
        for (const DeviceEntry& e : entries) {
            if (e.port.empty() && e.serial.empty())
                std::fprintf(stderr, "  %s\n", terminalSafe(e.path).c_str());
        }
        printRefusedEnd(options, "unidentified_interfaces",
                        strFormat("%zu interfaces have neither a port nor a serial number",
                                  unidentified));
        return EXIT_FAILED;
    }
    // `ready` says why it refuses, end object included.
    if (ready && !ready())
        return EXIT_FAILED;
    // Ctrl-C stops every run as one stop does.
    platform::InterruptGuard guard;
    Station station(options, image, list);
    return station.run();
}
