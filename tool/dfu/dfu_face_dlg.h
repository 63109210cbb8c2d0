// The DFU page of the main window: the update settings with their rules, the
// device list, the firmware image and its information, the checks before a
// device operation, the enabling of controls while one runs, and the log.
// The update and device-function workers build on the members below; they
// reach the page only through its queued notifications and the entry points
// marked "any thread".
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>

class DfuProgram;
class FaceRun;
class DfuUsbCom;
class HidDeviceControl;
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

class DfuFaceDlg : public QWidget {
    Q_OBJECT
public:
    explicit DfuFaceDlg(QWidget* parent = nullptr);
    ~DfuFaceDlg() override;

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
    // Result label from dfu_update_status; start or stop caption from dfu_update_run.
    void updateResultView();
    void updateStartButtonView();

    // --- Device list ---
    // Window thread: lists the matching devices and selects the remembered one.
    void findUsbDeviceView();
    // Any thread: has the window thread rebuild the list and waits (at most
    // 10 s from a worker) until it is done; false when the wait ran out.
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
    bool checkAllowOpen() const { return !dfu_update_run; }
    // 1 after loading the file and showing its values, -1 when it could not be loaded.
    int openFromConfigFile(const QString& path);
    bool saveToConfigFile(const QString& path);

    // --- Progress bar ---
    // Any thread: sets (or raises by) the value, at most 100; posted only on a change.
    void progressUpdatedView(int value, bool add = false);
    // Window thread.
    void setProgressView(int value);

    // --- Log view ---
    // Window thread: clears when asked, then appends the fragment as a new line.
    void printLogView(const QString& fragment, bool clear = false);
    // Any thread: queues the fragment for printLogView, then pauses 10 ms.
    void sendLogViewMeg(const QString& fragment, bool clear = false);
    // Any thread: step number (taking the next number), result head,
    // elapsed-time tail since the log start, line break.
    QString getNumberHeadHtml();
    QString getParamHeadHtml(int deep = 0) const;
    QString getUsedTimeHtml() const;
    QString getEnterHtml() const;
    // Any thread: composes one line (see loghtml::composeLine) and sends it.
    void logViewUpdate(const QString& text, const QColor& colour = QColor(0, 0, 0), bool br = false,
                       bool clear = false, int head = 0, int tail = 0);
    // Any thread: starts a log: time, numbering from 1, progress 0, and a
    // first line (date and time, or empty without `view`) that clears the view.
    void setStartTime(bool view = true);
    // Seconds since the log start.
    double elapsedSeconds() const;

    // --- Update (dfu_face_update.cpp; window thread unless noted) ---
    // Starts the worker of an update (the checks have passed).
    void startUpdate();
    // Asks the worker to stop and waits for it, at most 10 s.
    void stopUpdate();
    // Shows the update's result and returns the page to idle.
    void updateOvered(bool result);
    // Any thread: takes the result line's number, queues updateOvered, then
    // pauses 10 ms.
    void postUpdateOvered(bool result);

    // --- Device functions (dfu_face_functions.cpp; window thread) ---
    // Restart and the boot-mode switches: the device check, then the worker.
    void setStartFun(int code);
    void startFunction();
    void setFunRunEnable(int code, bool enable);
    void funRunOvered();

    // A device operation's worker still runs, also one whose stop wait ended.
    bool workerBusy() const;
    // The window is closing: the running worker sends and logs nothing more.
    void abandonWorker();

    // --- Values (window thread unless atomic) ---
    int usb_vid = 0;
    int usb_pid = 0;
    QString usb_filter;
    QString usb_device;
    QString program_path;
    int device_buff_size = 256;
    int trans_wait = 0;
    int dld_completed_mode = 0;
    int out_exe_mode = 0;
    QString out_exe_title = QStringLiteral("KELTODfu");
    QString load_file_dir;
    QString output_exe_path;  // target of the export in progress, as logged
    QString output_dfu_dir;   // folder last chosen in the export's save dialog

    std::atomic<bool> find_dev{false};
    // Worker state of an update: 0 idle, 1 running, 2 stop requested, 3 ended after a stop.
    std::atomic<int> update_thread_run{0};
    int function_cmd = 0;      // FaceFunction of the running or last function
    bool fun_running = false;  // a device function runs; its own button starts nothing
    std::atomic<bool> dfu_update_run{false};
    int dfu_update_status = 0;  // >0 success, <0 failure, 0 none yet
    std::atomic<int> progress_value{0};
    std::atomic<int> log_number{0};
    // Steady-clock moment of the log start, in the clock's ticks.
    std::atomic<std::chrono::steady_clock::rep> start_time{0};

    std::unique_ptr<HidDeviceControl> usb_ctrl;
    std::unique_ptr<DfuProgram> dfu_program;
    std::unique_ptr<DfuUsbCom> dfu_usb_com;

    // Controls the workers' start and end touch.
    QProgressBar* progressBar() const { return progress_bar; }
    QLabel* updateRetLabel() const { return update_ret_label; }
    QPushButton* startUpdateBt() const { return start_update_bt; }
    QPlainTextEdit* logView() const { return log_view; }

public slots:
    // Button handlers; the update, device-function and export runs behind
    // them are added with their workers.
    void startOrStopClicked();
    void startGetVersionClicked();
    void restartDeviceClicked();
    void inBootButtonClicked();
    void outBootButtonClicked();
    void outputDfuExeClicked();
    // Opens the file dialog and loads the chosen image with a message.
    void loadProgramClicked();

signals:
    // Queued to the window thread.
    void device_find();
    void updated_device_selected(int index);
    void log_view_updated(const QString& fragment, bool clear);
    void progress_updated(int value);
    void update_overed(bool result);
    void fun_run_overed();
    // A worker used the interface at this path instead of the selected one.
    void updated_device_used(const QString& path);

private:
    // dfu_face_update.cpp
    void connectWorkers();
    // Logs that a worker the page stopped waiting for still runs; true then.
    bool refuseWhileBusy();
    void selectUsedDevice(const QString& path);
    // dfu_face_layout.cpp
    void buildLayout();
    void replaceSelectors();
    // Captions in the language of `code`.
    void setCaptions(int code);
    // dfu_face_fields.cpp
    void connectFields();
    void onUsbIdEdited(QLineEdit* field, int& value, const char* key, bool finished);
    void onTransWaitEdited(bool finished);
    void onFilterEdited();
    void onBuffSizeChosen(int index);
    void onCompletionClicked(int mode);
    void onOutModeClicked(bool checked);
    void onTitleEdited(const QString& text);
    void onTitleFinished();
    void showFieldValues();
    // dfu_face_devices.cpp
    void onDeviceChosen(int index);
    // dfu_face_program.cpp
    void showProgramView();
    void rebuildProgramInfo();
    bool askUseCachedProgram();

    bool initialised = false;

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
    QRadioButton* restart_radio = nullptr;
    QRadioButton* exit_dld_radio = nullptr;
    QListWidget* program_info_list = nullptr;
    QPlainTextEdit* log_view = nullptr;
    QProgressBar* progress_bar = nullptr;
    // True when the log view holds no line since it was last cleared.
    bool log_view_empty = true;
    // The worker of the running (or last) device operation.
    std::shared_ptr<FaceRun> run_;
    // Number of the result line, taken by the worker that posted the result
    // so that its close line after it cannot take it first; -1 when none.
    std::atomic<int> result_number_{-1};
};
