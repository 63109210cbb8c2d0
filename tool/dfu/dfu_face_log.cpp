// The log view: numbered steps, result heads and elapsed times as rich-text
// lines. Workers compose lines and hand them over by queued notification;
// only the window thread touches the view.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <thread>

#include "dfu_face_dlg.h"
#include "fun.h"
#include "log_html.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void DfuFaceDlg::printLogView(const QString& fragment, bool clear) {
    if (clear) {
        log_view->clear();
        log_view_empty = true;
    }
    QTextCursor cursor(log_view->document());
    cursor.movePosition(QTextCursor::End);
    // Each line starts with no format of its own, so a bare label after a
    // coloured line shows in the view's text colour.
    if (!log_view_empty)
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertHtml(fragment);
    log_view_empty = false;
    log_view->verticalScrollBar()->setValue(log_view->verticalScrollBar()->maximum());
}

void DfuFaceDlg::sendLogViewMeg(const QString& fragment, bool clear) {
    emit log_view_updated(fragment, clear);  // queued to printLogView
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QString DfuFaceDlg::getNumberHeadHtml() {
    return loghtml::numberHead(log_number.fetch_add(1));
}

QString DfuFaceDlg::getParamHeadHtml(int deep) const {
    return loghtml::paramHead(deep);
}

QString DfuFaceDlg::getUsedTimeHtml() const {
    return loghtml::usedTime(elapsedSeconds());
}

QString DfuFaceDlg::getEnterHtml() const {
    return loghtml::enter();
}

double DfuFaceDlg::elapsedSeconds() const {
    const Clock::duration since = Clock::now().time_since_epoch() - Clock::duration(start_time);
    return std::chrono::duration<double>(since).count();
}

void DfuFaceDlg::logViewUpdate(const QString& text, const QColor& colour, bool br, bool clear,
                               int head, int tail) {
    const int number = head == 1 ? log_number.fetch_add(1) : 0;
    sendLogViewMeg(loghtml::composeLine(text, colour, br, head, tail, number,
                                        tail == 1 ? elapsedSeconds() : 0),
                   clear);
}

void DfuFaceDlg::setStartTime(bool view) {
    start_time = Clock::now().time_since_epoch().count();
    log_number = 1;
    progressUpdatedView(0);
    logViewUpdate(view ? Fun::getLocalTime() : QString(), QColor(0, 0, 0), false, true);
}

void DfuFaceDlg::progressUpdatedView(int value, bool add) {
    int next = add ? progress_value + value : value;
    next = std::clamp(next, 0, 100);
    if (next == progress_value.exchange(next))
        return;
    emit progress_updated(next);
}

void DfuFaceDlg::setProgressView(int value) {
    progress_bar->setValue(value);
}
