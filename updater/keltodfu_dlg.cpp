#include "keltodfu_dlg.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QScrollBar>

#include "icons.h"
#include "texts.h"

void DeviceCombo::showPopup() {
    Q_EMIT aboutToOpen();
    QComboBox::showPopup();
}

CCKeltoDfuDlg::CCKeltoDfuDlg(const updater_file::Loaded& loaded, QWidget* parent)
    : QDialog(parent), loaded_(loaded) {
    app_icon_ = updaterAppIcon();
    start_icon_ = startIcon();
    stop_icon_ = stopIcon();
    setWindowIcon(app_icon_);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));

    // The payload's settings; a filter of 64 bytes or more leaves "&MI_02".
    const payload::Settings& s = loaded_.settings;
    list_.setHidDeviceId(uint16_t(s.usb_vid), uint16_t(s.usb_pid), s.usb_filter);

    progress_bar_ = new QProgressBar(this);
    device_list_ = new DeviceCombo(this);
    version_button_ = new QPushButton(this);
    start_button_ = new QPushButton(this);
    device_label_ = new QLabel(this);
    log_view_ = new QTextEdit(this);
    version_button_->setFlat(true);
    start_button_->setFlat(true);
    version_button_->setAutoDefault(false);
    start_button_->setAutoDefault(false);
    device_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    log_view_->setReadOnly(true);
    log_view_->setLineWrapMode(QTextEdit::NoWrap);
    log_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    createFonts();
    layoutControls();
    setStartButtonState(false);
    refreshDeviceList();

    connect(device_list_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { selected_device_ = index; });
    connect(device_list_, &DeviceCombo::aboutToOpen, this, &CCKeltoDfuDlg::refreshDeviceList);
    connect(start_button_, &QPushButton::clicked, this, &CCKeltoDfuDlg::startOrStopClicked);
    connect(version_button_, &QPushButton::clicked, this, &CCKeltoDfuDlg::versionClicked);
}

CCKeltoDfuDlg::~CCKeltoDfuDlg() {
    // Every worker ends before the window's state goes away.
    ++update_generation_;
    if (update_run_)
        update_run_->abandon();
    if (version_run_)
        version_run_->abandon();
    update_run_.reset();
    version_run_.reset();
    retired_.clear();
}

void CCKeltoDfuDlg::closeEvent(QCloseEvent* e) {
    if (update_run_)
        stopUpdate();
    e->accept();
}

void CCKeltoDfuDlg::reject() {
    if (update_run_)
        stopUpdate();
    QDialog::reject();
}

// ---- services ---------------------------------------------------------------

void CCKeltoDfuDlg::setStartButtonState(bool running) {
    start_button_->setText(getText(running ? TXT_STOP_UPGRADE : TXT_START_UPGRADE));
    start_button_->setIcon(running ? stop_icon_ : start_icon_);
}

void CCKeltoDfuDlg::refreshDeviceList() {
    list_.findDevice();
    device_list_->clear();
    int inserted = 0;
    for (const DeviceEntry& d : list_.entries()) {
        if (d.name.empty())
            continue;
        device_list_->addItem(QString::fromStdString(d.name));
        ++inserted;
    }
    if (selected_device_ >= inserted)
        selected_device_ = 0;
    if (inserted > 0)
        device_list_->setCurrentIndex(selected_device_);
}

void CCKeltoDfuDlg::setProgressPercent(int value) {
    if (value == progress_percent_)
        return;
    progress_percent_ = value;
    progress_bar_->setValue(value);
    update(percent_box_);
}

void CCKeltoDfuDlg::appendLog(const DfuLogRecord& r) {
    if (r.clearFirst)
        log_view_->clear();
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
    int points = 11;
    if (r.level >= 1) {
        points = 13;
        if (r.level == 1) {
            put(QStringLiteral("%1.").arg(log_step_number_++), QColor(0, 0, 255), points);
        } else {
            put(QStringLiteral(": ") + QStringLiteral("= ").repeated(r.level - 2) +
                    QStringLiteral("=> "),
                QColor(255, 100, 0), points);
        }
    }
    if (!r.text.isEmpty())
        put(r.text, r.color, r.level == 1 ? 13 : 11);
    if (r.withElapsed) {
        const double seconds = r.elapsedMs > 0 ? double(r.elapsedMs) / 1000.0 : 0.0;
        put(QStringLiteral(" (") + trimmedDecimal(seconds) + QStringLiteral("s)"),
            QColor(100, 100, 100), 11);
    }
    if (r.level == 1 || r.lineBreak)
        put(QStringLiteral("\n"), QColor(100, 100, 100), 11);
    QMetaObject::invokeMethod(
        log_view_,
        [view = log_view_] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}

// ---- runs -------------------------------------------------------------------

RunSettings CCKeltoDfuDlg::runSettings() const {
    const payload::Settings& s = loaded_.settings;
    RunSettings r;
    r.vid = uint16_t(s.usb_vid);
    r.pid = uint16_t(s.usb_pid);
    r.filter = s.usb_filter;
    r.sectorSize = int(s.device_buff_size);
    r.intervalMs = int(s.trans_wait);
    r.selectedIndex = selected_device_;
    return r;
}

DeviceRun::Sink CCKeltoDfuDlg::sinkFor(DeviceRun::Kind kind, uint64_t generation) {
    // Queued: the worker never waits for the window, and the window drops
    // what a stopped run sent before it noticed the stop.
    return [this, kind, generation](const EngineEvent& e) {
        QMetaObject::invokeMethod(
            this, [this, kind, generation, e] { onRunEvent(kind, generation, e); },
            Qt::QueuedConnection);
    };
}

std::function<void()> CCKeltoDfuDlg::relistedFor(DeviceRun::Kind kind, uint64_t generation) {
    // The open step re-listed its devices: the window's list follows.
    return [this, kind, generation] {
        QMetaObject::invokeMethod(
            this,
            [this, kind, generation] {
                if (runIsCurrent(kind, generation))
                    refreshDeviceList();
            },
            Qt::QueuedConnection);
    };
}

bool CCKeltoDfuDlg::runIsCurrent(DeviceRun::Kind kind, uint64_t generation) const {
    if (kind == DeviceRun::Kind::Update)
        return update_run_ && generation == update_generation_;
    return version_run_ != nullptr;
}

void CCKeltoDfuDlg::reapRetiredRuns() {
    // An abandoned worker ends within one read slice; joining here keeps a
    // new run from finding the interface still held by the old one.
    retired_.clear();
}

void CCKeltoDfuDlg::startOrStopClicked() {
    if (update_run_)
        stopUpdate();
    else
        startUpdate();
}

void CCKeltoDfuDlg::startUpdate() {
    if (version_run_)
        return;
    reapRetiredRuns();
    const uint64_t gen = ++update_generation_;
    auto run = std::make_unique<DeviceRun>(DeviceRun::Kind::Update, runSettings(), loaded_.image,
                                           sinkFor(DeviceRun::Kind::Update, gen),
                                           relistedFor(DeviceRun::Kind::Update, gen));
    if (!run->start())
        return;  // no worker: the button stays a start button
    update_run_ = std::move(run);
    setStartButtonState(true);
    device_list_->setEnabled(false);
    version_button_->setEnabled(false);
}

void CCKeltoDfuDlg::stopUpdate() {
    ++update_generation_;
    update_run_->abandon();
    const bool opened = update_run_->deviceOpened();
    retired_.push_back(std::move(update_run_));
    DfuLogRecord stop;
    stop.text = getText(TXT_STOP_UPGRADE);
    stop.color = logcolor::failure;
    stop.lineBreak = true;
    stop.level = 1;
    appendLog(stop);
    if (opened) {
        // The abandoned worker closes the interface it owns as it ends.
        DfuLogRecord close;
        close.text = getText(TXT_CLOSE_DEVICE);
        close.color = QColor(100, 100, 100);
        close.level = 1;
        appendLog(close);
    }
    setStartButtonState(false);
    device_list_->setEnabled(true);
    version_button_->setEnabled(true);
}

void CCKeltoDfuDlg::versionClicked() {
    if (version_run_ || update_run_)
        return;
    reapRetiredRuns();
    auto run =
        std::make_unique<DeviceRun>(DeviceRun::Kind::ReadVersions, runSettings(), loaded_.image,
                                    sinkFor(DeviceRun::Kind::ReadVersions, 0));
    if (!run->start())
        return;
    version_run_ = std::move(run);
    device_list_->setEnabled(false);
    start_button_->setEnabled(false);
}

void CCKeltoDfuDlg::onRunEvent(DeviceRun::Kind kind, uint64_t generation, const EngineEvent& e) {
    if (!runIsCurrent(kind, generation))
        return;  // a stopped run
    switch (e.kind) {
        case EngineEventKind::LogStart:
            log_step_number_ = 1;
            break;
        case EngineEventKind::Progress:
            setProgressPercent(e.progress);
            return;
        case EngineEventKind::DeviceSelected:
            if (e.deviceIndex >= 0 && e.deviceIndex < device_list_->count())
                device_list_->setCurrentIndex(e.deviceIndex);
            return;
        case EngineEventKind::Finished:
            runEnded(kind);
            return;
        default:
            break;
    }
    const QString now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (const DfuLogRecord& r : logLinesOf(e, now))
        appendLog(r);
}

void CCKeltoDfuDlg::runEnded(DeviceRun::Kind kind) {
    if (kind == DeviceRun::Kind::Update) {
        update_run_.reset();  // joins: the worker returns right after its last event
        setStartButtonState(false);
        device_list_->setEnabled(true);
        version_button_->setEnabled(true);
    } else {
        version_run_.reset();
        device_list_->setEnabled(true);
        start_button_->setEnabled(true);
    }
}
