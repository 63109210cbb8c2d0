// The worker of one operation of the DFU page. An update or a device function
// runs through DeviceRun (its own thread, device list, interface and engine);
// an export runs one job on a thread of its own. A run reaches its owner only
// through `post`, which queues a task for the window thread and never waits
// for it; once abandon() returns it posts nothing more. The owner (the page,
// on the window thread) starts, stops, abandons and destroys it; destroying
// a run abandons it and joins its worker.
#pragma once

#include <functional>
#include <memory>

#include "device_run.h"
#include "updater_export.h"

class FaceRun {
public:
    // Any thread: queues `task` for the window thread.
    using Post = std::function<void(std::function<void()>)>;
    // Window thread: every event of an update or a device function.
    using EventHandler = std::function<void(const EngineEvent&)>;

    virtual ~FaceRun() = default;

    // An update or a device function. `onRelisted` runs on the window thread
    // after the run's open step listed its devices anew.
    static std::unique_ptr<FaceRun> device(RunRequest request, Post post, EventHandler onEvent,
                                           std::function<void()> onRelisted);
    // A job that needs no device (the export): `work` runs on the worker,
    // `done` on the window thread with its result.
    template <typename Result>
    static std::unique_ptr<FaceRun> job(std::function<Result()> work, Post post,
                                        std::function<void(const Result&)> done) {
        return jobOf(
            [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
                Result r = work();
                return [done, r] { done(r); };
            },
            std::move(post));
    }

    // False when the worker could not be started.
    virtual bool start() = 0;
    // The tool's stop: seen between steps and after every transfer report; the
    // events of the stop (leaving DFU mode, the close) still arrive.
    virtual void requestStop() = 0;
    // Waits up to `timeoutMs` for the worker's end; true once it ended.
    virtual bool waitFinished(int timeoutMs) = 0;
    // Nothing more is posted or sent to the device once this returns.
    virtual void abandon() = 0;

private:
    // `work` runs on the worker and gives the task to post when it ends.
    static std::unique_ptr<FaceRun> jobOf(std::function<std::function<void()>()> work, Post post);
};
