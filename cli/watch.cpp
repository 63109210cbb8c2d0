/*
 * Polls the bus every 200 ms. look hands each listing to the plug queue, and startQueued gives
 * each queued device a thread of its own, up to the jobs limit. Each thread runs work, which
 * drives one DeviceRun and fills in its Job's result fields, and reap joins ended threads, prints
 * their lines and tallies them. Only its thread writes a Job until `done` is set, and the watch
 * reads it only after that. On a stop, reap waits for every running job and summary prints the
 * totals and picks the exit status; runListWatch only prints interfaces as they are added and
 * removed.
 */
#include "watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "current_check.h"
#include "device_run.h"
#include "hid_device_list.h"
#include "interrupt.h"
#include "plug_queue.h"
#include "record_append.h"
#include "run_record.h"
#include "run_waiter.h"
#include "step_labels.h"
#include "stop_request.h"
#include "version_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the bus is looked at: a plug-in is seen well within a second.
constexpr auto kLookEvery = std::chrono::milliseconds(200);

// "port 1-3" where the system tells ports, else the path.
std::string placeOf(const DeviceEntry& e) {
    return e.port.empty() ? e.path : "port " + e.port;
}

// Sleeps up to `d`, waking early for a stop.
void pause(Clock::duration d) {
    // Checks the stop flag every 20 ms, so a stop ends the pause within about 20 ms instead of the
    // whole duration.
    const auto until = Clock::now() + d;
    while (Clock::now() < until && !stopWanted())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// One plug-in's update, run on a thread of its own. The worker writes the
// result fields before it sets `done`; the watch reads them after.
struct Job {
    DeviceEntry entry;  // as listed when it was plugged in
    // The jobs_ map key, also handed back to the plug queue when the job is reaped.
    std::string key;
    Clock::time_point start = Clock::now();
    std::thread thread;
    // Set last by the worker, after every result field; reap reads it to know the fields are
    // complete and that join will not block.
    std::atomic<bool> done{false};

    std::string result;  // "updated", "failed", "skipped" or "stopped"
    std::string before;  // the version it ran, if it was read
    std::string after;   // the version it came back with, if it did
    // Display name and machine key of the heaviest failure seen; reason goes with it.
    std::string failedStep;
    std::string failedKey;
    std::string reason;
    bool recordLost = false;
};

class Watch {
public:
    Watch(const WatchOptions& o, const DfuProgram& image)
        : o_(o), image_(image), record_image_(RecordImage::of(o.station.imagePath, image)) {}

    int run();

private:
    void look();
    void startQueued();
    // Ends the jobs that are done (all of them with `all`, waiting).
    void reap(bool all);
    void work(Job& job);
    void printPlugged(const DeviceEntry& e);
    void printEnd(const Job& job);
    int summary();

    // Held by reference: runWatch keeps both of its arguments alive for the whole life of the
    // Watch and its threads.
    const WatchOptions& o_;
    const DfuProgram& image_;
    const RecordImage record_image_;
    const Clock::time_point start_ = Clock::now();
    PlugQueue plugs_;
    // Only the watch thread touches the map. Workers hold a raw pointer to their Job, which stays
    // valid because only the unique_ptr moves between containers, never the Job.
    std::map<std::string, std::unique_ptr<Job>> jobs_;  // by key: updates in progress
    int updated_ = 0;
    int skipped_ = 0;
    int lost_records_ = 0;
    // Failed and stopped jobs are kept for the summary's list.
    std::vector<std::unique_ptr<Job>> failed_;
};

void Watch::look() {
    HidDeviceList list(o_.station.device.vid, o_.station.device.pid, o_.station.device.filter);
    list.findDevice();
    // Only the entries the plug queue reports as plugged are printed.
    for (const DeviceEntry& e : plugs_.look(list.entries()).plugged)
        printPlugged(e);
}

void Watch::startQueued() {
    // A --jobs of 0 or less means no limit. With jobs 2 and two running, queued plug-ins wait
    // until a reap frees a slot.
    const size_t jobs = o_.station.jobs > 0 ? size_t(o_.station.jobs) : SIZE_MAX;
    while (plugs_.hasQueued() && jobs_.size() < jobs && !stopWanted()) {
        auto job = std::make_unique<Job>();
        job->entry = plugs_.startNext();
        job->key = PlugTracker::keyOf(job->entry);
        // The thread uses this pointer, taken before ownership moves into the map.
        Job* j = job.get();
        jobs_[j->key] = std::move(job);
        j->thread = std::thread([this, j] {
            try {
                work(*j);
            } catch (const std::bad_alloc&) {
                j->result = "failed";
                j->reason = "not enough memory for another device's run";
            }
            // Reached on both the normal and the bad_alloc path, so the watch always sees the job
            // end.
            j->done.store(true);
        });
    }
}

void Watch::work(Job& job) {
    RunRequest request;
    request.kind = RunRequest::Kind::Update;
    request.image = image_;
    request.vid = o_.station.device.vid;
    request.pid = o_.station.device.pid;
    request.filter = o_.station.device.filter;
    request.policy = EnginePolicy::tool();
    request.config = o_.station.config;
    // Pins the run to the interface that was plugged in: its path is preferred, the name is
    // cleared, no other device is allowed and no index is chosen.
    request.config.preferredPath = job.entry.path;
    request.config.preferredName.clear();
    request.config.onlyPreferred = true;
    request.config.selectedIndex = -1;
    // The versions before DFU mode: the line's "before", and whether the
    // device already runs the image.
    request.config.readVersionsFirst = true;

    // The device's strings for its record, as listed now.
    HidDeviceList listed(request.vid, request.pid, request.filter);
    listed.findDevice();
    // Fed every engine event by the callback below; it produces the record line at the end.
    RunRecord record(record_image_, listed);
    CurrentCheck current(image_);
    bool skipped = false;
    // A later step replaces the failure only when its weight is strictly greater, so among equal
    // weights the first failure stays.
    int failedWeight = 0;
    // The callback needs the run in order to stop it, but the run can only be built with the
    // callback, so the pointer is set right after construction.
    DeviceRun* self = nullptr;
    DeviceRun run(std::move(request), [&](const EngineEvent& e) {
        record.take(e);
        // The image's own area already runs it: DFU mode is left before
        // anything is written.
        if (current.take(e) && o_.skipCurrent) {
            skipped = true;
            self->requestStop();
        }
        if (e.kind != EngineEventKind::StepResult)
            return;
        // A successful wait for the restart means the device came back with the image, so the
        // image's version is shown as "after".
        if (e.step == EngineStep::WaitRestart && e.outcome == StepOutcome::Success)
            job.after = record_image_.version;
        // The device came back still on its old firmware, and the version it reports is shown.
        if (e.outcome == StepOutcome::BackWithOldFirmware)
            job.after = versionDecimalText(e.version);
        // Failures in reading the version area never become the failed step.
        if (failureWeight(e) > failedWeight && e.step != EngineStep::ReadVersionArea) {
            failedWeight = failureWeight(e);
            job.failedStep = stepName(e.step);
            job.failedKey = stepKey(e.step);
            job.reason = e.outcome == StepOutcome::OpenFail ? std::string(openErrorText(e.openError))
                                                            : outcomeReason(e);
        }
    });
    self = &run;
    // Both must hold: runToEnd returns true and the run reports success. stopWanted is handed in
    // so a Ctrl-C can end the run.
    const bool ok = runToEnd(run, stopWanted) && run.succeeded();
    if (!current.before().empty())
        job.before = versionDecimalText(current.before());
    // Order matters: a skip also stops the run, so skipped is tested before stopped.
    if (ok)
        job.result = "updated";
    else if (skipped)
        job.result = "skipped";
    else if (run.stopped())
        job.result = "stopped";
    else
        job.result = "failed";
    // A skip drops any failed step and sets the reason that both the text line and the record
    // show.
    if (skipped) {
        job.failedStep.clear();
        job.reason = "already runs " + record_image_.version;
    }
    if (o_.station.record != nullptr) {
        // The record's wording differs from job.result: "updated" becomes "success" and "failed"
        // becomes "failure".
        const char* result = ok        ? "success"
                             : skipped ? "skipped"
                             : job.result == "stopped" ? "stopped"
                                                       : "failure";
        // A failed write only sets recordLost; the job's result stays as it is.
        job.recordLost = !appendRecord(*o_.station.record, o_.station.recordFile,
                                       record.line(result, skipped ? job.reason : std::string()));
    }
}

void Watch::reap(bool all) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        Job& job = *it->second;
        // Without `all`, jobs still running are passed over; with it, join blocks until each one
        // ends.
        if (!all && !job.done.load()) {
            ++it;
            continue;
        }
        job.thread.join();
        printEnd(job);
        if (job.recordLost)
            ++lost_records_;
        plugs_.end(job.key);
        if (job.result == "updated")
            ++updated_;
        else if (job.result == "skipped")
            ++skipped_;
        // Taken out before erase, so failed and stopped jobs live on in failed_ while the others
        // are destroyed here.
        std::unique_ptr<Job> owned = std::move(it->second);
        it = jobs_.erase(it);
        if (owned->result == "failed" || owned->result == "stopped")
            failed_.push_back(std::move(owned));
    }
}

void Watch::printPlugged(const DeviceEntry& e) {
    if (o_.station.json) {
        std::printf("{\"event\": \"plugged\", \"port\": %s, \"path\": \"%s\", \"serial\": %s}\n",
                    jsonStringOrNull(e.port).c_str(), jsonEscape(e.path).c_str(),
                    jsonStringOrNull(e.serial).c_str());
    } else {
        // With no serial, both the ", serial " text and the empty serial are left out.
        std::printf("%s\tplugged in%s%s\n", terminalSafe(placeOf(e)).c_str(),
                    e.serial.empty() ? "" : ", serial ", terminalSafe(e.serial).c_str());
    }
    std::fflush(stdout);
}

void Watch::printEnd(const Job& job) {
    // Measured from the job's creation in startQueued to its reap, so it also counts up to one
    // tick of waiting after the worker ended.
    const double secs = std::chrono::duration<double>(Clock::now() - job.start).count();
    const DeviceEntry& e = job.entry;
    if (o_.station.json) {
        std::printf("{\"event\": \"device\", \"port\": %s, \"path\": \"%s\", \"serial\": %s, "
                    "\"before\": %s, \"after\": %s, \"result\": \"%s\"",
                    jsonStringOrNull(e.port).c_str(), jsonEscape(e.path).c_str(),
                    jsonStringOrNull(e.serial).c_str(), jsonStringOrNull(job.before).c_str(),
                    jsonStringOrNull(job.after).c_str(), job.result.c_str());
        // The failed step and the reason never appear on an updated line.
        if (!job.failedKey.empty() && job.result != "updated")
            std::printf(", \"failed_step\": \"%s\"", job.failedKey.c_str());
        if (!job.reason.empty() && job.result != "updated")
            std::printf(", \"reason_text\": \"%s\"", jsonEscape(job.reason).c_str());
        if (job.recordLost)
            std::printf(", \"record_written\": false");
        std::printf(", \"seconds\": %.3f}\n", secs);
    } else {
        std::string what = job.result;
        // Gives "failed at <step>: <reason>"; a failure with no step stays just "failed".
        if (job.result == "failed" && !job.failedStep.empty())
            what += " at " + job.failedStep + (job.reason.empty() ? "" : ": " + job.reason);
        else if (job.result == "skipped")
            what += ": " + job.reason;
        // Columns: place, serial or "-", before or "?" -> after or "-", result text, seconds.
        std::printf("%s\t%s\t%s -> %s\t%s\t%.1f s%s\n", terminalSafe(placeOf(e)).c_str(),
                    e.serial.empty() ? "-" : terminalSafe(e.serial).c_str(),
                    job.before.empty() ? "?" : job.before.c_str(),
                    job.after.empty() ? "-" : job.after.c_str(), terminalSafe(what).c_str(), secs,
                    job.recordLost ? "  (record not written)" : "");
    }
    std::fflush(stdout);
}

int Watch::summary() {
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    // Only "failed" counts here; stopped jobs alone do not force a failing status.
    const bool anyFailed = std::any_of(failed_.begin(), failed_.end(),
                                       [](const auto& j) { return j->result == "failed"; });
    if (o_.station.json) {
        std::printf("{\"event\": \"end\", \"result\": \"%s\", \"updated\": %d, \"skipped\": %d, "
                    "\"failed\": [",
                    failed_.empty() && lost_records_ == 0 ? "success" : "failure", updated_,
                    skipped_);
        for (size_t i = 0; i < failed_.size(); ++i) {
            const Job& j = *failed_[i];
            std::printf("%s{\"port\": %s, \"path\": \"%s\", \"result\": \"%s\", \"step\": %s}",
                        i ? ", " : "", jsonStringOrNull(j.entry.port).c_str(),
                        jsonEscape(j.entry.path).c_str(), j.result.c_str(),
                        jsonStringOrNull(j.failedKey).c_str());
        }
        std::printf("], \"records_not_written\": %d, \"seconds\": %.3f}\n", lost_records_, secs);
    } else {
        std::printf("%d updated, %zu failed, %d skipped in %.1f s\n", updated_, failed_.size(),
                    skipped_, secs);
        for (const auto& j : failed_) {
            std::printf("%s: %s\n", j->result == "stopped" ? "stopped" : "failed",
                        terminalSafe(placeOf(j->entry)).c_str());
        }
        if (lost_records_ > 0)
            std::printf("%d record line%s could not be written\n", lost_records_,
                        lost_records_ == 1 ? "" : "s");
    }
    std::fflush(stdout);
    // Any failure or lost record gives EXIT_FAILED. With stopped jobs only, the interrupt guard
    // decides the status, and otherwise it is EXIT_OK.
    if (anyFailed || lost_records_ > 0)
        return EXIT_FAILED;
    return failed_.empty() ? EXIT_OK : platform::InterruptGuard::exitStatus();
}

int Watch::run() {
    if (!o_.station.json) {
        std::printf("waiting for devices; Ctrl-C ends\n");
        std::fflush(stdout);
    }
    while (!stopWanted()) {
        // Each tick lists the bus, reaps ended jobs to free slots, starts queued jobs, then waits.
        look();
        reap(false);
        startQueued();
        pause(kLookEvery);
    }
    // Ctrl-C: the runs in progress stop in order (a device told to restart is
    // waited for); what was only queued is left alone.
    reap(true);
    return summary();
}

}  // namespace

int runWatch(const DfuProgram& image, const WatchOptions& options,
             const std::function<bool()>& ready) {
    // A refused HID layer or a false `ready` ends the call before the guard or the watch is set
    // up.
    if (!hidLayerReady(options.station) || (ready && !ready()))
        return EXIT_FAILED;
    platform::InterruptGuard guard;
    Watch watch(options, image);
    return watch.run();
}

int runListWatch(const DeviceOptions& device, bool json) {
    if (const std::string problem = hidLayerProblem(); !problem.empty())
        return refuseListing(problem, json);
    platform::InterruptGuard guard;
    PlugTracker tracker;
    while (!stopWanted()) {
        HidDeviceList list(device.vid, device.pid, device.filter);
        list.findDevice();
        const PlugTracker::Change change = tracker.update(list.entries());
        // In each tick, removals are printed before additions.
        for (int added = 0; added <= 1; ++added) {
            for (const DeviceEntry& e : added ? change.added : change.removed) {
                if (json) {
                    std::printf("{\"event\": \"%s\", \"name\": \"%s\", \"path\": \"%s\", "
                                "\"port\": %s, \"serial\": %s}\n",
                                added ? "added" : "removed", jsonEscape(e.name).c_str(),
                                jsonEscape(e.path).c_str(), jsonStringOrNull(e.port).c_str(),
                                jsonStringOrNull(e.serial).c_str());
                } else {
                    // Columns: "+" or "-", name, path, port or "-".
                    std::printf("%s\t%s\t%s\t%s\n", added ? "+" : "-",
                                terminalSafe(e.name).c_str(), terminalSafe(e.path).c_str(),
                                e.port.empty() ? "-" : terminalSafe(e.port).c_str());
                }
            }
        }
        std::fflush(stdout);
        pause(kLookEvery);
    }
    return EXIT_OK;
}
