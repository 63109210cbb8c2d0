// The DFU page of the main window: the update settings with their rules, the
// device list, the firmware image and its information, the checks before a
// device operation, the enabling of controls while one runs, and the log.
// Its workers (face_run.h) never touch it: what they report reaches it as
// tasks queued to the window thread, dropped once the page stopped following
// their run, and the page renders them.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_events.h"
#include "face_log_lines.h"
#include "face_run.h"
#include "face_settings.h"
#include "face_status.h"

class DfuProgram;
class DfuUsbCom;
class HidDeviceControl;
class HidDeviceList;
class MyQComboBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
struct NumberFieldRule;

// What the page's one worker does, as the controls show it.
enum class FaceRunState {
    Idle,      // no worker the page follows runs (an abandoned one is joined at the next start)
    Updating,  // an update runs; the start button stops it
    Function,  // a device function or an export runs; its own button starts nothing
    Ending,    // the page shows idle while the last update's worker still ends (its
               // close after the result, or a stop that outlasted the stop wait)
};

class DfuFaceDlg : public QWidget {
    Q_OBJECT
public:
    explicit DfuFaceDlg(QWidget* parent = nullptr);
    ~DfuFaceDlg() override;  // abandons the running worker first

    // --- Set-up and views (window thread) ---
    // Run once by the main window's start timer: selectors, transport, image
    // holder and report builder, values from the settings store, captions.
    void initFaceView();
    bool isInitialised() const { return initialised; }
    // Copies every page value from the settings store.
    void initData();
    // Captions in the current language, the information list, the result
    // label and the start button; run after a language switch.
    void reflashFaceView();
    // Shows every value; the device list is refreshed and the image loaded
    // again without a message.
    void resetFaceConfigView();
    // Result label from the update status; start or stop caption from the run state.
    void updateResultView();
    void updateStartButtonView();
    // The window's status line for the page: the running device, its port
    // and step, the export's file, or that the page is ready.
    QString statusText() const;

    // The page's settings as the fields show them.
    const FaceSettings& settings() const { return settings_; }

    // --- Device list ---
    // Window thread: lists the matching devices and selects the remembered one.
    void findUsbDeviceView();
    // Any thread: has the window thread rebuild the list and waits (at most
    // 10 s from another thread) until it is done; false when the wait ran out.
    bool refindDevice();
    // Window thread: a device is selected, after up to two list refreshes;
    // else the log is cleared and says so.
    bool checkDeviceSelect();

    // --- Firmware image (window thread) ---
    // Loads `path` (empty: only the information list is rebuilt). With
    // `message` the outcome is shown in a box; without, a failure clears the
    // stored path.
    bool loadProgramFile(const QString& path, bool message);
    // Reloads the image from its file; refreshes the path field and the list.
    bool reloadProgramFile();
    bool checkProgramAllow();
    bool checkStartAllow();

    // --- Enabling (window thread); modes as in face_enable.h ---
    void setFaceEnable(int mode, bool enable);

    // --- Configuration files (window thread) ---
    bool checkAllowOpen() const { return run_state_ != FaceRunState::Updating; }
    // 1 after loading the file and showing its values, -1 when it could not be loaded.
    int openFromConfigFile(const QString& path);
    bool saveToConfigFile(const QString& path);

    // --- Progress bar and log view (window thread) ---
    void setProgressView(int value);
    // Clears when asked, then appends the fragment as a new line.
    void printLogView(const QString& fragment, bool clear = false);
    // The one way records reach the view: numbers the steps and renders the
    // lines; a record that clears the view starts the numbering at 1.
    void appendLog(const std::vector<FaceLogRecord>& records);
    // The number the next numbered step takes.
    int nextLogNumber() const { return log_number_; }

    // --- Runs (window thread) ---
    FaceRunState runState() const { return run_state_; }
    // >0 the last update succeeded, -1 it failed, -2 it was stopped, 0 none
    // since the last start.
    int updateStatus() const { return update_status_; }
    // Shows `state` and `status` as a run leaves them: start button, result
    // label and enabling. The page's runs use it; checks of the views too.
    void showRunState(FaceRunState state, int status);
    // One event of the run the page follows: log lines, progress, device
    // selection and the run's end.
    void showRunEvent(const EngineEvent& e);
    // A worker of the page still runs, also one whose stop wait ended.
    bool workerBusy() const { return run_state_ != FaceRunState::Idle; }
    // The window is closing: the running worker sends and logs nothing more.
    void abandonWorker();
    // A worker of the page has not ended yet: a run it follows, or a stopped
    // update that still leaves DFU mode and closes its interface.
    bool workersRunning();
    // The window closes: a running update stops as the stop button stops it
    // (DFU mode is left), then every worker is waited for, at most
    // `timeoutMs`; true once none runs.
    bool stopAndWaitForWorkers(int timeoutMs);

    // --- Device functions (dfu_face_functions.cpp) ---
    // Restart and the boot-mode switches: the device check, then the worker.
    void setStartFun(int code);
    void setFunRunEnable(int code, bool enable);

    // The page's own device list, image holder and report builder.
    std::atomic<bool> find_dev{false};
    bool hid_failure_told_ = false;  // the log said once that the HID layer cannot start
    std::unique_ptr<HidDeviceControl> usb_ctrl;
    std::unique_ptr<DfuProgram> dfu_program;
    std::unique_ptr<DfuUsbCom> dfu_usb_com;

    // Where the running tool lies, for the export's default folder: tests set
    // them (below 0, empty: the running program's own).
    int self_mode = -1;
    int package_installed = -1;
    QString program_dir;
    // Where the updater templates lie besides the working folder's res/file:
    // tests set it (empty: the running program's folder).
    QString template_dir;
    // The updater template an export for `target` uses.
    QString templatePathFor(updater_export::Target target) const;
    // The export target list offers only the systems whose template is
    // there; the others are disabled and their tooltip says why.
    void refreshExportTargets();
    QComboBox* exportTargetBox() const { return out_target_box; }
    // Shows a written file in the desktop's file manager (from the export's
    // worker and from the log's link); tests replace it.
    std::function<void(const QString& path)> show_in_folder;
    // Opens the folder of an exported file, as the log's link after an export does.
    void openExportFolder(const QString& writtenPath);

    // Controls the tests and the screenshots look at.
    QProgressBar* progressBar() const { return progress_bar; }
    QLabel* updateRetLabel() const { return update_ret_label; }
    QPushButton* startUpdateBt() const { return start_update_bt; }
    QPlainTextEdit* logView() const { return log_view; }

public slots:
    void startOrStopClicked();
    void startGetVersionClicked();
    void restartDeviceClicked();
    void inBootButtonClicked();
    void outBootButtonClicked();
    void outputDfuExeClicked();
    // Opens the file dialog and loads the chosen image with a message.
    void loadProgramClicked();

protected:
    // The log's links: a click opens what they name.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Queued to the window thread.
    void device_find();
    void updated_device_selected(int index);
    // Window thread: the status line's text changed (plain text).
    void status_changed(const QString& text);

private:
    // dfu_face_update.cpp
    void startUpdate();
    // Asks the worker to stop and waits for it briefly; the page then shows idle.
    void stopUpdate();
    // Starts the run that `make` builds around its post as the one the page
    // follows, in `state`; false when its worker could not be started.
    bool startRun(const std::function<std::unique_ptr<FaceRun>(FaceRun::Post)>& make,
                  FaceRunState state);
    // An update or a device function.
    bool startDeviceRun(RunRequest request, FaceRunState state);
    // Any thread: queues `task` for the window thread, dropped when the page
    // follows another run by then.
    FaceRun::Post postFor(uint64_t generation);
    void runEnded();
    // Logs that a worker the page stopped waiting for still runs; true then.
    bool refuseWhileBusy();
    // Logs why stored settings stop `op` (an update as a failed run); true then.
    bool refuseForSettings(FaceOperation op);
    // A new action begins: the last update's result is no longer shown.
    void clearResultView();
    // Tells the status line when its text changed.
    void showStatus();
    void selectUsedDevice(const std::string& path);
    // dfu_face_functions.cpp
    void startFunction();
    void exportEnded(bool ok, const QString& reason, const QString& writtenPath, int64_t elapsedMs);
    QString exportFolder() const;
    std::function<void(const QString&)> showInFolder() const;
    // dfu_face_layout.cpp
    void buildLayout();
    void replaceSelectors();
    // Captions in the language of `code`.
    void setCaptions(int code);
    // dfu_face_fields.cpp
    void connectFields();
    void onNumberEdited(QLineEdit* field, int FaceSettings::*value, const NumberFieldRule& rule,
                        bool finished, bool relist);
    void onFilterEdited();
    void onBuffSizeChosen(int index);
    void onCompletionClicked(int mode);
    void onOutModeClicked(bool checked);
    void onTitleEdited(const QString& text);
    void onTitleFinished();
    void showFieldValues();
    // Every value into the settings store, as each accepted change does.
    void storeSettings();
    // dfu_face_devices.cpp
    void onDeviceChosen(int index);
    // The device list behind the page's transport object.
    HidDeviceList& deviceList();
    // dfu_face_program.cpp
    void showProgramView();
    void rebuildProgramInfo();
    bool askUseCachedProgram();
    // The result label never cuts a result: it is as wide as the widest in `code`'s language.
    void fitResultLabel(int code);

    bool initialised = false;
    FaceSettings settings_;
    QString load_file_dir;
    QString output_exe_path;  // target of the export in progress, as logged
    QString output_dfu_dir;   // folder last chosen in the export's save dialog

    FaceRunState run_state_ = FaceRunState::Idle;
    int update_status_ = 0;  // as updateStatus(); -2: the user stopped the last update
    int ended_at_ = -1;      // progress where the last update stopped or failed
    // The bar counts the restart wait from zero again: its percent is not the update's.
    bool in_restart_wait_ = false;
    // The log shows the update's interface open: a stop announces its close.
    bool update_device_open_ = false;
    int function_cmd = 0;  // FaceFunction of the running or last function
    FaceStatus status_;
    QString shown_status_;  // the status line's text last told
    // The run the page follows, and the one it abandoned (joined at the next start).
    std::unique_ptr<FaceRun> run_;
    std::unique_ptr<FaceRun> abandoned_;
    // Tasks of another generation than the current one are dropped.
    uint64_t run_generation_ = 0;
    int log_number_ = 1;

    QGroupBox* usb_setting_box = nullptr;
    QGroupBox* program_box = nullptr;
    QGroupBox* fun_box = nullptr;
    QLabel* usb_vid_label = nullptr;
    QLabel* usb_pid_label = nullptr;
    QLabel* usb_filter_label = nullptr;
    QLabel* usb_device_label = nullptr;
    QLabel* buff_size_label = nullptr;
    QLabel* size_label = nullptr;
    QLabel* trans_wait_label = nullptr;
    QLabel* wait_label = nullptr;
    QLabel* out_title_label = nullptr;
    QLabel* update_ret_label = nullptr;
    QLineEdit* usb_vid_edit = nullptr;
    QLineEdit* usb_pid_edit = nullptr;
    QLineEdit* usb_filter_edit = nullptr;
    QLineEdit* trans_wait_edit = nullptr;
    QLineEdit* program_path_edit = nullptr;
    QLineEdit* out_title_edit = nullptr;
    QComboBox* device_box = nullptr;
    QComboBox* buff_size_box = nullptr;
    QPushButton* load_program_bt = nullptr;
    QPushButton* get_version_bt = nullptr;
    QPushButton* restart_device_bt = nullptr;
    QPushButton* in_boot_bt = nullptr;
    QPushButton* out_boot_bt = nullptr;
    QPushButton* output_exe_bt = nullptr;
    QPushButton* start_update_bt = nullptr;
    QCheckBox* out_mode_check = nullptr;
    QComboBox* out_target_box = nullptr;  // the exported updater's system
    QRadioButton* restart_radio = nullptr;
    QRadioButton* exit_dld_radio = nullptr;
    QListWidget* program_info_list = nullptr;
    QPlainTextEdit* log_view = nullptr;
    QProgressBar* progress_bar = nullptr;
    // True when the log view holds no line since it was last cleared.
    bool log_view_empty = true;
    // The log shows its last line: it keeps showing it when the window shrinks.
    bool log_at_end_ = true;
    QString pressed_link_;  // the file a link of the log was pressed on
};
