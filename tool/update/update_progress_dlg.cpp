/*
 * Builds a frameless, fixed-height dialog with a title label, a message label and a Cancel button
 * in one row, and a progress bar below. The public setters only emit signals that the constructor
 * wires to the widgets' slots, so calls from a download thread reach the widgets as queued calls
 * on the window thread. Escape and the button both go through requestCancel, while a close event
 * is simply accepted. progress_value remembers the last percentage sent, so repeated values emit
 * nothing.
 */
#include "update_progress_dlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "font.h"
#include "gol.h"

UpdateProgressDlg::UpdateProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("UpdateProgress"));
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    // 50 pixels hold both rows only with small margins.
    column->setContentsMargins(8, 3, 8, 5);
    column->setSpacing(3);
    auto* row = new QHBoxLayout;
    labelUpdateMeg = new QLabel(this);
    labelUpdateMeg->setObjectName(QStringLiteral("labelUpdateMeg"));
    labelUpdateMeg->setFont(Font::windowFont(12));
    labelUpdateMeg->setStyleSheet(QStringLiteral("color: rgb(255, 85, 0);"));
    labelProgress = new QLabel(this);
    labelProgress->setObjectName(QStringLiteral("labelProgress"));
    labelProgress->setFont(Font::windowFont(12));
    labelProgress->setStyleSheet(QStringLiteral("color: blue;"));
    cancel_button = new QPushButton(this);
    cancel_button->setObjectName(QStringLiteral("cancelButton"));
    cancel_button->setFont(Font::windowFont(10));
    cancel_button->setText(gol.language ? gol.language->getButtonLabel(QStringLiteral("Cancel"))
                                        : QStringLiteral("Cancel"));
    cancel_button->setAutoDefault(false);
    row->addWidget(labelUpdateMeg);
    row->addWidget(labelProgress);
    row->addStretch();
    row->addWidget(cancel_button);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    column->addLayout(row);
    column->addWidget(progressBar, 1);

    // With the default connection type, Qt queues these calls when the signal is emitted on a
    // thread other than the widgets' thread.
    connect(this, &UpdateProgressDlg::title_updated, labelUpdateMeg, &QLabel::setText);
    connect(this, &UpdateProgressDlg::meg_updated, labelProgress, &QLabel::setText);
    connect(this, &UpdateProgressDlg::progress_updated, progressBar, &QProgressBar::setValue);
    connect(cancel_button, &QPushButton::clicked, this, &UpdateProgressDlg::requestCancel);
}

// Accepting lets a programmatic close() hide the dialog without emitting cancel_requested.
void UpdateProgressDlg::closeEvent(QCloseEvent* event) {
    // QDialog would route this through reject(), which only asks to cancel.
    event->accept();
}

void UpdateProgressDlg::reject() {
    // Escape reaches reject(); this override keeps the dialog open and only requests a cancel.
    requestCancel();
}

void UpdateProgressDlg::requestCancel() {
    // The button stays disabled until the next showDlg, so it emits at most once per download.
    cancel_button->setEnabled(false);
    emit cancel_requested();
}

void UpdateProgressDlg::showDlg(const QString& title) {
    if (gol.icon)
        setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    // Application-modal: the program's other windows take no input while it is shown.
    setWindowModality(Qt::ApplicationModal);
    labelUpdateMeg->setText(title);
    labelProgress->clear();
    // Cleared together with the bar, so the first non-zero percentage of a new download always
    // emits.
    progress_value = 0;
    progressBar->setValue(0);
    cancel_button->setEnabled(true);
    // Never wider than the window it belongs to, and in its middle.
    if (QWidget* p = parentWidget()) {
        const QRect frame = p->frameGeometry();
        // The width is the parent frame less 16, capped at kWidth and at least 320. A 600-pixel
        // frame gives 584, a 1000-pixel frame gives 800 and a 300-pixel frame gives 320.
        setFixedSize(std::max(std::min(kWidth, frame.width() - 16), 320), kHeight);
        move(frame.left() + (frame.width() - width()) / 2,
             frame.top() + (frame.height() - height()) / 2);
    }
    show();
}

int UpdateProgressDlg::percentOf(qint64 total, qint64 done) {
    // A non-positive total or a negative done gives -1, which setProgressView ignores.
    if (total <= 0 || done < 0)
        return -1;
    if (done == 0)
        return 0;
    // done at or above total clamps to 100.
    if (done >= total)
        return 100;
    // Integer division rounds down, so 1 of 3 gives 33.
    return int(done * 100 / total);
}

void UpdateProgressDlg::setProgressView(qint64 total, qint64 done) {
    int percent = percentOf(total, done);
    if (percent < 0)
        return;
    // exchange stores and compares in one atomic step, so two threads reporting the same
    // percentage emit it only once.
    if (progress_value.exchange(percent) != percent)
        emit progress_updated(percent);
}

void UpdateProgressDlg::resetProcessView() {
    progress_value = 0;
    // Always emits, even when the value is already 0, so the bar is reset whatever it showed.
    emit progress_updated(0);
}

void UpdateProgressDlg::updateTitleView(const QString& text) {
    emit title_updated(text);
}

void UpdateProgressDlg::updateProgressMegView(const QString& text) {
    emit meg_updated(text);
}

QString UpdateProgressDlg::titleText() const {
    return labelUpdateMeg->text();
}
QString UpdateProgressDlg::messageText() const {
    return labelProgress->text();
}
int UpdateProgressDlg::progressValue() const {
    return progressBar->value();
}
