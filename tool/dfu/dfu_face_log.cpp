// The log view and the progress bar: the page's one sink of log records,
// which numbers the steps and renders the lines. Only the window thread
// touches the view.
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include "dfu_face_dlg.h"
#include "log_html.h"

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

void DfuFaceDlg::appendLog(const std::vector<FaceLogRecord>& records) {
    for (const loghtml::LogEntry& entry : loghtml::entriesOf(records, log_number_))
        printLogView(entry.html, entry.clearFirst);
}

void DfuFaceDlg::setProgressView(int value) {
    progress_bar->setValue(value);
}

bool DfuFaceDlg::eventFilter(QObject* watched, QEvent* event) {
    if (!log_view || watched != log_view->viewport())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the links the page writes itself: files by their URL.
    const QUrl link(log_view->anchorAt(mouse->pos()));
    const QString onLink = link.isLocalFile() ? link.toLocalFile() : QString();
    if (type == QEvent::MouseMove) {
        log_view->viewport()->setCursor(onLink.isEmpty() ? Qt::IBeamCursor
                                                         : Qt::PointingHandCursor);
    } else if (mouse->button() == Qt::LeftButton && type == QEvent::MouseButtonPress) {
        pressed_link_ = onLink;
    } else if (mouse->button() == Qt::LeftButton) {
        // A click, not a selection that happens to end on the link.
        if (!onLink.isEmpty() && onLink == pressed_link_)
            openExportFolder(onLink);
        pressed_link_.clear();
    }
    return false;  // the view still selects text as usual
}
