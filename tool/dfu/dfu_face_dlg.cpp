// Construction, set-up and the views that show the page's values.
#include "dfu_face_dlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "dfu_program.h"
#include "dfu_usb_com.h"
#include "face_config.h"
#include "face_rules.h"
#include "gol.h"
#include "hid_device_control.h"
#include "language_control.h"
#include "text_ids.h"

namespace {

// Indexes of QStyle standard pixmaps that Fun::getStyleIcon turns into the start button's idle and
// running icons.
constexpr int ICON_MEDIA_PLAY = 61;  // QStyle::SP_MediaPlay
constexpr int ICON_MEDIA_STOP = 62;  // QStyle::SP_MediaStop

// Changes one role in a copy of the widget's palette and sets the copy back, so the other roles
// keep their colours.
void setTextColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

}  // namespace

DfuFaceDlg::DfuFaceDlg(QWidget* parent) : QWidget(parent) {
    buildLayout();
    // Until the set-up, the captions built into the layout: Chinese.
    setCaptions(LGM_CN);
    // Before initFaceView, the start button shows its idle state as updateStartButtonView would,
    // but with the Chinese text taken straight from the table.
    start_update_bt->setText(LanguageControl::getChineseStr(txt::DFU_START_STR));
    start_update_bt->setIcon(Fun::getStyleIcon(ICON_MEDIA_PLAY));
    setTextColour(start_update_bt, QPalette::ButtonText, QColor(0, 200, 0));
}

// Raising the generation drops every task a worker already queued for this page, before the worker
// itself is abandoned.
DfuFaceDlg::~DfuFaceDlg() {
    // No worker posts to a page being destroyed; run_ joins its worker.
    ++run_generation_;
    if (run_)
        run_->abandon();
}

void DfuFaceDlg::initFaceView() {
    if (initialised)
        return;
    replaceSelectors();
    // Queued, so that refindDevice from a worker thread has the list rebuilt on the window thread,
    // which then sets find_dev.
    connect(this, &DfuFaceDlg::device_find, this, &DfuFaceDlg::findUsbDeviceView,
            Qt::QueuedConnection);

    // Created before initData loads settings_; findUsbDeviceView in resetFaceConfigView passes the
    // loaded identifiers and filter to the list again.
    usb_ctrl = std::make_unique<HidDeviceControl>(usbIdForTransport(settings_.usb_vid),
                                                  usbIdForTransport(settings_.usb_pid),
                                                  settings_.usb_filter.toStdString());
    dfu_program = std::make_unique<DfuProgram>();
    dfu_usb_com = std::make_unique<DfuUsbCom>();
    connect(load_program_bt, &QPushButton::clicked, this, &DfuFaceDlg::loadProgramClicked);
    connect(start_update_bt, &QPushButton::clicked, this, &DfuFaceDlg::startOrStopClicked);
    connect(get_version_bt, &QPushButton::clicked, this, &DfuFaceDlg::startGetVersionClicked);
    connect(restart_device_bt, &QPushButton::clicked, this, &DfuFaceDlg::restartDeviceClicked);
    connect(in_boot_bt, &QPushButton::clicked, this, &DfuFaceDlg::inBootButtonClicked);
    connect(out_boot_bt, &QPushButton::clicked, this, &DfuFaceDlg::outBootButtonClicked);
    connect(output_exe_bt, &QPushButton::clicked, this, &DfuFaceDlg::outputDfuExeClicked);
    // A worker that opened another device than the selected one: the list's
    // own change handler records the new selection.
    connect(
        this, &DfuFaceDlg::updated_device_selected, this,
        [this](int index) {
            // The list may have been rebuilt since the worker emitted, so an index past its end is
            // ignored.
            if (index >= 0 && index < device_box->count())
                device_box->setCurrentIndex(index);
        },
        Qt::QueuedConnection);
    connectFields();

    initialised = true;
    initData();
    reflashFaceView();
    resetFaceConfigView();
}

void DfuFaceDlg::initData() {
    settings_ = FaceSettings::load(*gol.face_cfg);
}

// Captions go first, so the information list, result label and start button rebuilt after them
// take the new language's texts.
void DfuFaceDlg::reflashFaceView() {
    setCaptions(gol.language->getModel());
    refreshExportTargets();  // the tooltips in the new language
    rebuildProgramInfo();
    updateResultView();
    updateStartButtonView();
    showStatus();
}

QString DfuFaceDlg::statusText() const {
    return status_.text(*gol.language);
}

// status_changed is sent only when the text differs from the last one told, so repeated refreshes
// send nothing.
void DfuFaceDlg::showStatus() {
    const QString text = statusText();
    if (text == shown_status_)
        return;
    shown_status_ = text;
    emit status_changed(text);
}

// Ignored while an update runs; otherwise the status returns to 0, and updateResultView then
// empties the label.
void DfuFaceDlg::clearResultView() {
    if (run_state_ == FaceRunState::Updating)
        return;
    update_status_ = 0;
    ended_at_ = -1;
    in_restart_wait_ = false;
    updateResultView();
}

void DfuFaceDlg::resetFaceConfigView() {
    showFieldValues();
    refreshExportTargets();
    findUsbDeviceView();
    // Loaded without a message box, so a file that fails to load clears the stored path.
    loadProgramFile(settings_.program_path, false);
}

void DfuFaceDlg::updateResultView() {
    if (run_state_ == FaceRunState::Updating || update_status_ == 0) {
        update_ret_label->clear();
        return;
    }
    // Only a positive status is green; -1 and -2 show red. For -2 the stop point is ended_at_
    // floored at 0: -1 reads as 0 and 37 as 37.
    const bool success = update_status_ > 0;
    // A stopped run's bar is reset: the result line says where it stopped.
    if (update_status_ == -2 && in_restart_wait_)
        update_ret_label->setText(gol.str(txt::DFU_RESULT_STOPPED_IN_WAIT_STR));
    else if (update_status_ == -2)
        update_ret_label->setText(
            gol.str(txt::DFU_RESULT_STOPPED_AT_STR).arg(std::max(0, ended_at_)));
    else
        update_ret_label->setText(
            gol.str(success ? txt::DFU_UPDATE_SUCCESS_STR : txt::DFU_UPDATE_FAIL_STR));
    setTextColour(update_ret_label, QPalette::WindowText,
                  success ? QColor(0, 200, 0) : QColor(200, 0, 0));
}

// Measures the four result texts in code's language, the stopped text with 100 as the widest
// percent, and sets the label at least that wide plus margins, never below 120 px.
void DfuFaceDlg::fitResultLabel(int code) {
    auto str = [code](const char* id) {
        const QString key = QString::fromLatin1(id);
        return code == LGM_EN ? LanguageControl::getEnglishStr(key)
                              : LanguageControl::getChineseStr(key);
    };
    const QFontMetrics metrics = update_ret_label->fontMetrics();
    int widest = 0;
    for (const QString& text :
         {str(txt::DFU_UPDATE_SUCCESS_STR), str(txt::DFU_UPDATE_FAIL_STR),
          str(txt::DFU_RESULT_STOPPED_AT_STR).arg(100), str(txt::DFU_RESULT_STOPPED_IN_WAIT_STR)})
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // A label narrower than its text cuts it at both ends; the window's
    // smallest width follows the page's, so it grows instead.
    const QMargins m = update_ret_label->contentsMargins();
    // The frame width and the margin lie on both sides of the text, hence the factor 2.
    const int frame = 2 * (update_ret_label->frameWidth() + update_ret_label->margin());
    update_ret_label->setMinimumWidth(std::max(120, widest + m.left() + m.right() + frame));
}

// Green play caption in every state except Updating, red stop caption during an update, so the
// same button starts and stops.
void DfuFaceDlg::updateStartButtonView() {
    const bool running = run_state_ == FaceRunState::Updating;
    start_update_bt->setText(gol.str(running ? txt::DFU_STOP_STR : txt::DFU_START_STR));
    start_update_bt->setIcon(Fun::getStyleIcon(running ? ICON_MEDIA_STOP : ICON_MEDIA_PLAY));
    setTextColour(start_update_bt, QPalette::ButtonText,
                  running ? QColor(200, 0, 0) : QColor(0, 200, 0));
}
