// One device's update on the production page: a DeviceRun on the device's
// path alone, with the versions read first. Its sink, on the run's worker,
// feeds the record line and the check whether the device already runs the
// image (such a run is stopped before anything is written), and at the end
// writes the line through the page's record file as the command line does.
// Every event and the end reach the page only through `post`, which queues a
// task for the window thread and never waits for it. The page, on the window
// thread, makes, starts, stops and destroys it; destroying it abandons and
// joins its worker.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "device_entry.h"
#include "device_run.h"
#include "hid_device_list.h"
#include "run_record.h"

class CurrentCheck;

// How a device's run ended, as the page counts and shows it.
struct ProductionEnd {
    enum class Result { Updated, Failed, Current, Stopped };
    Result result = Result::Failed;
    // The failed step's result (its step and reason), when a step failed.
    bool stepFailed = false;
    EngineEvent failed;
    std::string before;  // the version it ran, when read ("1.2.3+4")
    std::string after;   // the version it came back with, when it did
    bool recordLost = false;  // a record file was given and the line is not in it
    std::string recordError;
};

class ProductionRun {
public:
    using Post = std::function<void(std::function<void()>)>;
    using EventHandler = std::function<void(const EngineEvent&)>;
    using EndHandler = std::function<void(const ProductionEnd&)>;

    // `request`: the page's settings and image; `record`: the page's record
    // file (null: none), which outlives the run.
    ProductionRun(const DeviceEntry& device, RunRequest request,
                  std::shared_ptr<const RecordImage> recordImage, platform::RecordFile* record,
                  Post post, EventHandler onEvent, EndHandler onEnd);
    ~ProductionRun();
    ProductionRun(const ProductionRun&) = delete;
    ProductionRun& operator=(const ProductionRun&) = delete;

    const DeviceEntry& device() const { return device_; }
    bool start();
    void requestStop() { run_->requestStop(); }
    bool stopRequested() const { return run_->stopRequested(); }
    bool waitFinished(int timeoutMs) { return run_->waitFinished(timeoutMs); }
    // Nothing more is posted or written to the device once this returns.
    void abandon() { run_->abandon(); }

private:
    // Worker thread.
    void take(const EngineEvent& e);
    ProductionEnd end(const EngineEvent& finished);

    const DeviceEntry device_;
    const DfuProgram image_;  // the run's own copy is inside its request
    std::shared_ptr<const RecordImage> record_image_;
    platform::RecordFile* record_file_;
    Post post_;
    EventHandler on_event_;
    EndHandler on_end_;
    HidDeviceList listed_;  // the device's strings for its record, as listed at the start

    // Worker thread only, from the first event to the end.
    RunRecord record_;
    std::unique_ptr<CurrentCheck> current_;
    bool current_seen_ = false;
    int failed_weight_ = 0;
    ProductionEnd end_;

    std::unique_ptr<DeviceRun> run_;  // last: its worker uses everything above
};
