/*
 * Builds the updater's window and turns the session's view calls into widget changes. The
 * constructor creates the widgets and lays them out, then shows the idle state and fills the
 * device list before it connects user actions to the session. Opening the list refreshes it first.
 * Closing through the close box or Escape goes through confirmClose, which asks only while an
 * update runs; it keeps the question reachable so that showState can dismiss it when the run ends.
 */
#include "keltodfu_dlg.h"

#include <QCloseEvent>
#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QScrollBar>

#include "icons.h"
#include "qt_text.h"

void DeviceCombo::showPopup() {
    // The signal is emitted before the list opens, so the session can replace the items the user
    // is about to see.
    Q_EMIT aboutToOpen();
    QComboBox::showPopup();
}

CCKeltoDfuDlg::CCKeltoDfuDlg(const updater_file::Loaded& loaded, QWidget* parent)
    : QDialog(parent), loaded_(loaded), session_(loaded, *this) {
    app_icon_ = updaterAppIcon();
    start_icon_ = startIcon();
    stop_icon_ = stopIcon();
    setWindowIcon(app_icon_);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));

    progress_bar_ = new QProgressBar(this);
    device_list_ = new DeviceCombo(this);
    version_button_ = new QPushButton(this);
    start_button_ = new QPushButton(this);
    device_label_ = new QLabel(this);
    log_view_ = new QTextEdit(this);
    start_button_->setFlat(true);
    // With auto-default off, neither button becomes the dialog's default, so pressing Enter does
    // not press them.
    version_button_->setAutoDefault(false);
    start_button_->setAutoDefault(false);
    device_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    log_view_->setReadOnly(true);
    // Long lines (the permission hint) wrap at the log's edge.
    log_view_->setLineWrapMode(QTextEdit::WidgetWidth);
    log_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    createFonts();
    layoutControls();
    // These calls come after the widgets exist, because the view methods the session calls use
    // them.
    showState(UpdaterState::Idle);
    session_.refreshDevices();

    connect(device_list_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { session_.chooseDevice(index); });
    connect(device_list_, &DeviceCombo::aboutToOpen, this, [this] { session_.refreshDevices(); });
    connect(start_button_, &QPushButton::clicked, this, [this] { session_.startOrStop(); });
    connect(version_button_, &QPushButton::clicked, this, [this] { session_.readVersions(); });
}

CCKeltoDfuDlg::~CCKeltoDfuDlg() = default;

bool CCKeltoDfuDlg::confirmClose() {
    // No question is asked when no update is running.
    if (!updateRunning())
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(), qtText(TXT_CLOSE_RUNNING),
                    QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(qtText(TXT_YES), QMessageBox::YesRole);
    QPushButton* no = box.addButton(qtText(TXT_NO), QMessageBox::NoRole);
    // "No" is both the default and the Escape button, so Enter or Escape keeps the run going.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    close_question_ = &box;
    box.exec();
    // The pointer is cleared as soon as exec returns, so showState never rejects a box that has
    // left the stack.
    close_question_ = nullptr;
    // When showState rejected the box, clickedButton is not "yes", so the window stays open.
    return box.clickedButton() == yes;
}

void CCKeltoDfuDlg::closeEvent(QCloseEvent* e) {
    if (!confirmClose()) {
        e->ignore();
        return;
    }
    session_.close();
    e->accept();
}

// Escape follows the same path as the close box; QDialog::reject is skipped when the user keeps
// the run.
void CCKeltoDfuDlg::reject() {
    if (!confirmClose())
        return;
    session_.close();
    QDialog::reject();
}

bool CCKeltoDfuDlg::event(QEvent* e) {
    // The tip shows only over the settings line. Passing that rect lets the tip disappear when the
    // mouse leaves it, and the event counts as handled either way.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (settings_line_.contains(help->pos()))
            QToolTip::showText(help->globalPos(), settings_full_, this, settings_line_);
        else
            QToolTip::hideText();
        return true;
    }
    return QDialog::event(e);
}

// ---- services ---------------------------------------------------------------

void CCKeltoDfuDlg::showState(UpdaterState state) {
    const bool running = state == UpdaterState::Updating;
    start_button_->setText(qtText(running ? TXT_STOP_UPGRADE : TXT_START_UPGRADE));
    start_button_->setIcon(running ? stop_icon_ : start_icon_);
    // In Idle every control is enabled. In Updating only the start button is enabled, and it acts
    // as stop. In ReadingVersions all of them are disabled.
    start_button_->setEnabled(state != UpdaterState::ReadingVersions);
    version_button_->setEnabled(state == UpdaterState::Idle);
    device_list_->setEnabled(state == UpdaterState::Idle);
    if (!running && close_question_)
        close_question_->reject();  // as "no": the window stays with the run's result
}

void CCKeltoDfuDlg::showDevices(const std::vector<std::string>& names, int selected) {
    device_list_->clear();
    for (const std::string& name : names)
        device_list_->addItem(QString::fromStdString(name));
    // A negative index leaves the combo's own choice: the first item added to an empty combo
    // becomes current.
    if (selected >= 0)
        device_list_->setCurrentIndex(selected);
}

void CCKeltoDfuDlg::selectDevice(int index) {
    // An index outside the list is ignored.
    if (index >= 0 && index < device_list_->count())
        device_list_->setCurrentIndex(index);
}

void CCKeltoDfuDlg::post(std::function<void()> task) {
    // Dropped with the window: the dialog is the context of the queued call.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void CCKeltoDfuDlg::setProgressPercent(int value) {
    if (value == progress_percent_)
        return;
    progress_percent_ = value;
    progress_bar_->setValue(value);
    // Only the percentage box is repainted; the progress bar repaints itself.
    update(percent_box_);
}

void CCKeltoDfuDlg::appendLog(const DfuLogRecord& r) {
    // A new run's log starts over, numbers included.
    if (r.clearFirst) {
        log_view_->clear();
        log_step_number_ = 1;
    }
    QTextCursor c(log_view_->document());
    c.movePosition(QTextCursor::End);
    auto put = [&](const QString& text, const QColor& color, int points) {
        QTextCharFormat f;
        f.setFontFamily(QStringLiteral("Times New Roman"));
        f.setFontPointSize(points);
        f.setFontWeight(QFont::Normal);
        f.setFontItalic(false);
        f.setFontUnderline(false);
        f.setForeground(color);
        c.insertText(text, f);
    };
    // Example: a level-1 record prints "4." in the step colour, then its text at 13 pt, then a
    // newline. Level 2 prefixes ": => ", level 3 prefixes ": = => ", and level 0 prints plain 11
    // pt text.
    int points = 11;
    if (r.level >= 1) {
        points = 13;
        if (r.level == 1) {
            put(QStringLiteral("%1.").arg(log_step_number_++), qtColor(logcolor::stepNumber),
                points);
        } else {
            put(QStringLiteral(": ") + QStringLiteral("= ").repeated(r.level - 2) +
                    QStringLiteral("=> "),
                qtColor(logcolor::subStepMark), points);
        }
    }
    if (!r.text.empty())
        put(QString::fromStdString(r.text), qtColor(r.color), r.level == 1 ? 13 : 11);
    if (r.withElapsed) {
        // A zero or negative elapsed time is shown as 0.
        const double seconds = r.elapsedMs > 0 ? double(r.elapsedMs) / 1000.0 : 0.0;
        put(QStringLiteral(" (") + QString::fromStdString(trimmedDecimal(seconds)) +
                QStringLiteral("s)"),
            qtColor(logcolor::grey), 11);
    }
    if (r.level == 1 || r.lineBreak)
        put(QStringLiteral("\n"), QColor(100, 100, 100), 11);
    // The scroll is queued to the event loop, so the scroll range already includes the inserted
    // text.
    QMetaObject::invokeMethod(
        log_view_,
        [view = log_view_] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}
