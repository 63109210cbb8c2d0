// The updater's only window: firmware facts, the device list, progress,
// start/stop and version buttons, the coloured log and the settings line.
// Updates and version reads run on workers of their own (DeviceRun) and
// reach this window through queued calls only.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QTextEdit>
#include <memory>
#include <vector>

#include "device_run.h"
#include "hid_device_list.h"
#include "log_lines.h"
#include "updater_file.h"

// Combo box that tells when its list is about to open.
class DeviceCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void aboutToOpen();
};

class CCKeltoDfuDlg : public QDialog {
    Q_OBJECT
public:
    // `loaded` must outlive the dialog.
    explicit CCKeltoDfuDlg(const updater_file::Loaded& loaded, QWidget* parent = nullptr);
    ~CCKeltoDfuDlg() override;

    // Services named for the window thread.
    void appendLog(const DfuLogRecord& r);
    void setStartButtonState(bool running);
    void refreshDeviceList();
    void setProgressPercent(int value);

    // For tests and screenshots.
    QPushButton* startButton() const { return start_button_; }
    QPushButton* versionButton() const { return version_button_; }
    QComboBox* deviceList() const { return device_list_; }
    QTextEdit* logView() const { return log_view_; }
    int progressPercent() const { return progress_percent_; }
    bool updateRunning() const { return update_run_ != nullptr; }
    bool versionReadBusy() const { return version_run_ != nullptr; }
    int scalePercent() const { return scale_percent_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Escape closes the window like the close box

private:
    void createFonts();
    void layoutControls();
    void paintPanels(QPainter& p);
    void paintFirmwarePanel(QPainter& p);
    void paintSettingsLine(QPainter& p);

    void startOrStopClicked();
    void startUpdate();
    void stopUpdate();
    void versionClicked();
    void reapRetiredRuns();
    RunSettings runSettings() const;
    DeviceRun::Sink sinkFor(DeviceRun::Kind kind, uint64_t generation);
    std::function<void()> relistedFor(DeviceRun::Kind kind, uint64_t generation);
    bool runIsCurrent(DeviceRun::Kind kind, uint64_t generation) const;
    void onRunEvent(DeviceRun::Kind kind, uint64_t generation, const EngineEvent& e);
    void runEnded(DeviceRun::Kind kind);

    const updater_file::Loaded& loaded_;
    QIcon app_icon_, start_icon_, stop_icon_;
    QFont font_small_, font_small_bold_, font_medium_, font_medium_bold_, font_large_,
        font_large_bold_;
    int scale_percent_ = 100;

    QRect client_rect_, version_box_, firmware_panel_, hash_line_, percent_box_, settings_line_;
    QProgressBar* progress_bar_ = nullptr;
    DeviceCombo* device_list_ = nullptr;
    QPushButton* version_button_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QLabel* device_label_ = nullptr;
    QTextEdit* log_view_ = nullptr;

    HidDeviceList list_;  // the window's own list, shown in device_list_
    int progress_percent_ = 0;
    int selected_device_ = 0;
    int log_step_number_ = 1;

    std::unique_ptr<DeviceRun> update_run_;
    std::unique_ptr<DeviceRun> version_run_;
    std::vector<std::unique_ptr<DeviceRun>> retired_;  // abandoned, not yet joined
    uint64_t update_generation_ = 0;                   // events of another generation are dropped
};
