// The DFU update sequence and the short device functions, written once over
// an abstract transport. A policy value selects the tool's or the updater's
// rules; front ends turn the reported events into their own texts.
//
// Seams: the transport reports every exchange as an `Exchange` and every open
// as an `OpenResult`; each step turns them into one `Exchange` and its events.
// The steps and their properties are the step catalogue (step_catalogue.h),
// walked by one loop; `runStep` maps a step to its method. The policy
// decides only what follows a failure and how the restarted device is
// recognised.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dfu_program.h"
#include "engine/dfu_transport.h"
#include "engine/engine_events.h"
#include "engine/engine_policy.h"
#include "engine/step_catalogue.h"

struct EngineConfig {
    int sectorSize = 256;           // the device's receive-buffer size in bytes
    int transferIntervalMs = 0;     // minimum interval between transfer reports
    bool leaveDfuWhenDone = false;  // tool: end by leaving DFU mode instead of a restart
    int restartWaitMs = 10000;      // limit of the wait for the restarted device
    // A device may stay on the bus a moment after it acknowledged the restart;
    // what answers there before it was seen gone (or this time passed) is
    // still the old firmware, never the device that came back.
    int restartLeaveMs = 1000;
    std::string preferredName;      // tool: the remembered device name
    std::string preferredPath;      // command line: the device at this path
    int selectedIndex = 0;          // the entry selected in the front end's list
    bool onlyPreferred = false;     // try no interface but the preferred one
    bool readVersionsFirst = false; // read the versions before DFU mode is entered
    // A stop wanted from outside (a signal's flag), seen at every stop check
    // at once rather than when the front end next polls it. Thread-safe.
    std::function<bool()> stopSource;
    // A second stop wanted from outside: it ends even the wait for a device
    // that was told to restart at once. Thread-safe.
    std::function<bool()> stopNowSource;
};

class UpdateEngine {
public:
    using Function = DeviceFunction;

    UpdateEngine(DfuTransport& transport, EngineObserver& observer, const EnginePolicy& policy,
                 const EngineConfig& config);

    // The whole update of `image`; true when the device took it. Blocks; run
    // it on a worker thread.
    bool runUpdate(const DfuProgram& image);
    // One device function; true when it succeeded.
    bool runFunction(Function f);

    // The update's steps in order, for this configuration.
    std::vector<EngineStep> updateSequence() const {
        return updateSteps(config_.leaveDfuWhenDone, config_.readVersionsFirst);
    }

    // Thread-safe; the engine notices it as its stop rule says. Under the
    // abandoning rule, once it returns no report is sent and no event is
    // emitted any more: it waits for a write or event in progress on the
    // worker, so an observer must never wait for the thread that stops.
    // Once the restart request has gone out, a stop waits for the device's
    // return (the wait's normal limit) so that the result is the truth; a
    // second request ends that wait at once.
    void requestStop();
    bool stopRequested() const {
        return stop_requested_.load() || (config_.stopSource && config_.stopSource());
    }
    bool stopNowRequested() const {
        return stop_now_.load() || (config_.stopNowSource && config_.stopNowSource());
    }
    // Whether the last run ended because of a stop (not once the wait after
    // the restart gave its verdict). Read it after the run returned.
    bool runStopped() const { return run_stopped_.load(); }
    // A stop under the abandoning rule whatever the policy (a front end that
    // is closing): once it returns nothing is sent or emitted any more.
    void requestAbandon();

    // How the device list is rebuilt between two open rounds; by default the
    // transport enumerates anew. The tool rebuilds its window's list instead.
    std::function<void()> relist;

    // Several updates at once, where the system cannot tell ports: the
    // restart wait asks before it takes an interface as the updated device's
    // return (false: another update's), and gives back one that did not
    // report the image's version. Unset, every interface the wait may count
    // is its own. A located device needs no claim: its port tells.
    std::function<bool(const std::string& path)> claimReturn;
    std::function<void(const std::string& path)> releaseReturn;

    // The sector number of an acknowledgement has 16 bits.
    static constexpr uint64_t MAX_SECTORS = 65536;

    // Checks the settings the transfer of an image of `imageSize` bytes
    // depends on, before anything is sent.
    static SettingsError checkTransfer(const EngineConfig& config, uint64_t imageSize);
    // Sectors of `sectorSize` bytes that an image of `imageSize` bytes needs.
    static uint64_t sectorsFor(uint64_t imageSize, int sectorSize);

private:
    using Clock = std::chrono::steady_clock;
    enum class ConnectAnswer { Echo, OtherReport, NoReply, NotSent };

    void beginRun(bool withTime);
    void endRun(bool success, bool showResult, bool resultBeforeClose);

    // Steps.
    Exchange runStep(EngineStep s);
    Exchange openDevice();
    std::vector<int> candidateOrder(int count) const;
    bool isAllowedCandidate(int index, const std::string& path) const;
    Exchange acceptOpened(int index, const std::string& path);
    Exchange checkConnection();
    Exchange enterDfu() { return switchDfuMode(true); }
    Exchange leaveDfu() { return switchDfuMode(false); }
    Exchange switchDfuMode(bool enter);
    Exchange confirmImage();
    Exchange startUpgrade();
    Exchange downloadImage();
    // The minimum gap between two transfer reports.
    void waitInterval(Clock::time_point until);
    // Whether a failed step failed because the opened device left the bus.
    bool leftTheBus(EngineStep s, StepOutcome o, Exchange cause);
    Exchange finishCheck();
    Exchange restartDevice();
    Exchange waitForRestart();
    Exchange readVersions();
    Exchange bootEnter() { return bootMode(true); }
    Exchange bootLeave() { return bootMode(false); }
    Exchange bootMode(bool enter);
    void closeDevice();

    // Exchanges.
    ConnectAnswer connectExchange();
    // Whether the open interface reports the image's version for the area
    // the image was assigned to; `imageArea` gets what it reports there, if
    // it answered.
    bool deviceHasImageVersion(bool askConnectFirst, Bytes* imageArea = nullptr);
    // What the last look of a timed-out wait saw instead of a located device:
    // another device at its port, or its serial number at another port.
    void describeMissing(EngineEvent& e) const;
    TransportReply exchange(const Bytes& request, int timeoutMs, int count);
    // The next report that answers a request of `cmd` (and passes `answers`,
    // when given) within the limit; replies to other requests are passed over.
    TransportReply replyTo(uint8_t cmd, int timeoutMs, int count,
                           const std::function<bool(const Bytes&)>& answers = {});
    bool send(const Bytes& request);
    bool abandoned() const;
    // Runs `op` unless an abandoning stop came first; requestStop waits
    // for an `op` in progress on another thread.
    template <typename Op>
    bool unlessAbandoned(Op op);
    // Whether an interface seen during the restart wait is the restarted
    // device: by its location where the system tells it, else by the path rules.
    ReturnMatch identify(const DeviceIdentity& seen, bool othersLeft) const;
    // Whether `seen` carries the opened device's serial number and no other
    // listed device does: then it is that device, whatever its path.
    bool serialTells(const DeviceIdentity& seen) const;
    // Whether an interface that matched before the restart has left the bus.
    bool othersLeft(const std::vector<std::string>& present) const;
    // The matching interfaces listed now, by path.
    std::vector<std::string> listedPaths() const;

    // Events.
    void publish(EngineEvent e);
    void started(EngineStep s);
    // `cause`: what happened when the outcome is a failure.
    void result(EngineStep s, StepOutcome o, Exchange cause = Exchange::Ok);
    // The usual result line of a one-reply step: Success or Fail.
    Exchange judged(EngineStep s, const TransportReply& r, bool passed);
    void finish(EngineEventKind kind, bool success);
    void setProgress(int value);
    // A download's progress, with the bytes sent of the total.
    void setDownloadProgress(int value, uint64_t sent, uint64_t total);
    void raiseProgress(int delta) { setProgress(progress_ + delta); }
    int64_t elapsedMs() const;

    DfuTransport& transport_;
    EngineObserver& observer_;
    EnginePolicy policy_;
    EngineConfig config_;
    const DfuProgram* image_ = nullptr;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> stop_now_{false};
    std::atomic<bool> run_stopped_{false};
    bool judged_after_stop_ = false;  // the restart wait gave its verdict after a stop
    std::atomic<bool> abandon_requested_{false};
    std::atomic<int> in_flight_{0};
    std::atomic<std::thread::id> worker_{};
    DeviceIdentity opened_;                       // the interface the update opened
    std::vector<DeviceIdentity> listed_at_open_;  // others listed when it was opened
    std::vector<DeviceIdentity> before_restart_;  // others listed then or before the restart
    uint8_t image_area_ = 1;                      // the area the image is for (the application)
    bool device_open_ = false;
    int progress_ = 0;
    Clock::time_point run_start_{};
};
