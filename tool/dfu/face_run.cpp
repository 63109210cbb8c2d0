/*
 * Implements the two kinds of FaceRun behind the factories device() and jobOf(). DeviceFaceRun
 * forwards every call to a DeviceRun and turns its event and relist callbacks into tasks handed to
 * post, so the window thread handles them. JobFaceRun runs one work function on its own
 * std::thread. When the work ends, it hands the returned task to post unless abandon() came first,
 * then marks itself ended for waitFinished(). One mutex orders listening_ and ended_ between the
 * worker and the window thread.
 */
#include "face_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class DeviceFaceRun : public FaceRun {
public:
    DeviceFaceRun(RunRequest request, Post post, EventHandler onEvent,
                  std::function<void()> onRelisted)
        : run_(
              std::move(request),
              // The worker queues each event and goes on; it never waits for the window.
              [post, onEvent = std::move(onEvent)](const EngineEvent& e) {
                  // The event is captured by value, so the queued task owns its copy after the
                  // worker's callback has returned.
                  post([onEvent, e] { onEvent(e); });
              },
              [post, onRelisted = std::move(onRelisted)] { post(onRelisted); }) {}

    bool start() override { return run_.start(); }
    void requestStop() override { run_.requestStop(); }
    bool waitFinished(int timeoutMs) override { return run_.waitFinished(timeoutMs); }
    void abandon() override { run_.abandon(); }

private:
    DeviceRun run_;
};

class JobFaceRun : public FaceRun {
public:
    JobFaceRun(std::function<std::function<void()>()> work, Post post)
        : work_(std::move(work)), post_(std::move(post)) {}

    // Abandons before joining, so a work that ends during destruction posts nothing; the join
    // blocks until work_ returns, since a job has no stop.
    ~JobFaceRun() override {
        abandon();
        if (thread_.joinable())
            thread_.join();
    }

    bool start() override {
        try {
            // std::thread's constructor throws std::system_error when no thread can be created;
            // start() then reports false and no worker exists.
            thread_ = std::thread([this] { body(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void requestStop() override {}  // a job runs to its end

    bool waitFinished(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers spurious wakeups and returns true at once when the worker already
        // ended; a timeout of 0 only checks.
        return ended_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return ended_; });
    }

    void abandon() override {
        std::lock_guard<std::mutex> lock(m_);
        listening_ = false;
    }

private:
    void body() {
        // work_ runs without the lock, so abandon() and waitFinished() never wait for the job
        // itself, only for the short post at its end.
        std::function<void()> done = work_();
        std::lock_guard<std::mutex> lock(m_);
        // Posted under the lock: abandon() either comes first or waits for it.
        if (listening_)
            post_(std::move(done));
        ended_ = true;
        ended_cv_.notify_all();
    }

    std::function<std::function<void()>()> work_;
    Post post_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable ended_cv_;
    bool listening_ = true;  // guarded by m_
    bool ended_ = false;     // guarded by m_
};

}  // namespace

std::unique_ptr<FaceRun> FaceRun::device(RunRequest request, Post post, EventHandler onEvent,
                                         std::function<void()> onRelisted) {
    return std::make_unique<DeviceFaceRun>(std::move(request), std::move(post), std::move(onEvent),
                                           std::move(onRelisted));
}

std::unique_ptr<FaceRun> FaceRun::jobOf(std::function<std::function<void()>()> work, Post post) {
    return std::make_unique<JobFaceRun>(std::move(work), std::move(post));
}
