// The log view and the progress bar: the page's one sink of log records,
// which numbers the steps and renders the lines. Only the window thread
// touches the view.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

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
