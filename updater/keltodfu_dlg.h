// The updater's only window: firmware facts, the device list, progress,
// start/stop and version buttons, the coloured log and the settings line.
// A thin view: the session decides and hands it states and log records;
// workers reach it through queued calls only.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QTextEdit>
#include <memory>
#include <vector>

#include "log_lines.h"
#include "updater_file.h"
#include "updater_session.h"

// Combo box that tells when its list is about to open.
class DeviceCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void aboutToOpen();
};

class CCKeltoDfuDlg : public QDialog, private UpdaterView {
    Q_OBJECT
public:
    // `loaded` must outlive the dialog.
    explicit CCKeltoDfuDlg(const updater_file::Loaded& loaded, QWidget* parent = nullptr);
    ~CCKeltoDfuDlg() override;

    // Window thread.
    void appendLog(const DfuLogRecord& r) override;
    void setProgressPercent(int value);

    // For tests and screenshots.
    QPushButton* startButton() const { return start_button_; }
    QPushButton* versionButton() const { return version_button_; }
    QComboBox* deviceList() const { return device_list_; }
    QTextEdit* logView() const { return log_view_; }
    int progressPercent() const { return progress_percent_; }
    bool updateRunning() const { return session_.state() == UpdaterState::Updating; }
    bool versionReadBusy() const { return session_.state() == UpdaterState::ReadingVersions; }
    int scalePercent() const { return scale_percent_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Escape closes the window like the close box
    bool event(QEvent* e) override;  // the settings line's tooltip

private:
    // True unless an update runs and the user keeps it.
    bool confirmClose();
    // The closing question while it is open: an update that ends meanwhile
    // takes it away, since there is nothing left to stop.
    QMessageBox* close_question_ = nullptr;
    void createFonts();
    void layoutControls();
    void paintPanels(QPainter& p);
    void paintFirmwarePanel(QPainter& p);
    void paintSettingsLine(QPainter& p);

    // The session's view.
    void showState(UpdaterState state) override;
    void showDevices(const std::vector<std::string>& names, int selected) override;
    void selectDevice(int index) override;
    void showProgress(int percent) override { setProgressPercent(percent); }
    void post(std::function<void()> task) override;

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

    QString settings_full_;  // the settings line unelided, its tooltip
    int progress_percent_ = 0;
    int log_step_number_ = 1;
    UpdaterSession session_;  // last: its workers end before the widgets go
};
