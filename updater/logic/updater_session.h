// The updater's logic behind its one window: the device list, the update
// and version-read runs, the state that decides what the controls allow,
// and the log records of every event. No toolkit: the Qt dialog and the
// Win32 dialog are thin views that render what it hands them.
//
// Threading: every method runs on the window thread, and the session calls
// its view on that thread only. A run's worker reaches the session through
// UpdaterView::post, which must queue the task for the window thread; a task
// of a run that was stopped meanwhile, or of a session already destroyed,
// does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_run.h"
#include "hid_device_list.h"
#include "log_lines.h"
#include "updater_file.h"

enum class UpdaterState {
    Idle,             // start and version read allowed
    Updating,         // the start button stops; nothing else is allowed
    ReadingVersions,  // nothing is allowed until the read ends
};

// What a window does for the session.
class UpdaterView {
public:
    virtual ~UpdaterView() = default;
    // Buttons, captions and the device list as the state allows.
    virtual void showState(UpdaterState state) = 0;
    // The device list anew, with the entry to select (none when empty).
    virtual void showDevices(const std::vector<std::string>& names, int selected) = 0;
    // The engine used another entry than the selected one.
    virtual void selectDevice(int index) = 0;
    virtual void showProgress(int percent) = 0;
    // One record; the view numbers the steps (level 1) itself.
    virtual void appendLog(const DfuLogRecord& record) = 0;
    // Any thread: runs `task` later on the window thread, in order.
    virtual void post(std::function<void()> task) = 0;
};

class UpdaterSession {
public:
    // `loaded` must outlive the session.
    UpdaterSession(const updater_file::Loaded& loaded, UpdaterView& view);
    ~UpdaterSession();  // every worker ends before the session's state goes away
    UpdaterSession(const UpdaterSession&) = delete;
    UpdaterSession& operator=(const UpdaterSession&) = delete;

    // Lists the devices anew and shows them.
    void refreshDevices();
    // The user chose an entry of the list.
    void chooseDevice(int index);
    // The start button: starts an update, or stops the one that runs.
    void startOrStop();
    void readVersions();
    // The window closes: a running update stops as the stop button stops it.
    // A view asks the user first while state() is Updating.
    void close();

    UpdaterState state() const;
    int selectedDevice() const { return selected_; }

private:
    enum class RunKind { Update, ReadVersions };

    RunRequest requestFor(RunKind kind) const;
    void startUpdate();
    void stopUpdate();
    bool startRun(RunKind kind);
    bool isCurrent(RunKind kind, uint64_t generation) const;
    void onRunEvent(RunKind kind, uint64_t generation, const EngineEvent& e);
    void runEnded(RunKind kind);
    // A stopped or failed update: the bar goes back to zero and the log says
    // where it had stopped, so that no bar is taken for progress.
    void resetProgress();

    const updater_file::Loaded& loaded_;
    UpdaterView& view_;
    HidDeviceList list_;  // the window's own list
    int selected_ = 0;
    bool hid_failure_told_ = false;  // the log said that the HID layer cannot start
    int progress_ = 0;  // the update's last percent
    // The bar counts the restart wait from zero again: its percent is not the update's.
    bool in_restart_wait_ = false;
    std::unique_ptr<DeviceRun> update_run_;
    std::unique_ptr<DeviceRun> version_run_;
    std::vector<std::unique_ptr<DeviceRun>> retired_;  // abandoned, not yet joined
    uint64_t generation_ = 0;  // a task of another generation is dropped
    // Posted tasks hold a weak reference: none runs after the session is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
