/*
 * Sets up and tears down the DFU page tests and gives them helpers to read and drive the page. The
 * constructor moves into a temporary working folder, points XDG_RUNTIME_DIR at a second temporary
 * folder, empties the simulated bus and restores default settings before making the global
 * context. The destructor stops the window, empties the bus again and restores the old folder.
 * page() and window() are valid only between start() and stop(). The free helpers turn the log
 * into comparable lines, answer the next modal box from a polling timer, wait for the worker, and
 * find or click page buttons.
 */
#include "page_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <string>

#include "dfu_face_dlg.h"
#include "face_config.h"
#include "gol.h"
#include "main_dlg.h"
#include "sim_bus.h"
#include "sim_description.h"

PageFixture::PageFixture() {
    old_cwd_ = QDir::currentPath();
    QDir::setCurrent(work_.path());                             // no settings file of the user's
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());  // interface locks of our own
    resetBus();
    FaceConfig::resetDefaults();
    gol.init(qApp);
}

PageFixture::~PageFixture() {
    // The window and its worker are stopped before the bus is emptied, so no run is still using a
    // simulated device when it goes.
    stop();
    resetBus();
    QDir::setCurrent(old_cwd_);
}

DfuFaceDlg& PageFixture::start() {
    // Assigning destroys any window an earlier start() made, after the new one is built.
    window_ = std::make_unique<MainDlg>();
    window_->dfuFace()->initFaceView();
    return page();
}

DfuFaceDlg& PageFixture::startShown(int language) {
    // The language is set on the context before the window is built, so the window comes up in it.
    gol.language->setModel(language);
    DfuFaceDlg& p = start();
    window_->show();
    // A window that is never exposed ends the whole run, since nothing shown on it could be
    // compared.
    if (!QTest::qWaitForWindowExposed(window_.get()))
        qFatal("window not exposed");
    return p;
}

void PageFixture::stop() {
    // A test that failed midway may leave a worker running; it must not
    // outlive the page it reports to.
    if (window_ && page().workerBusy()) {
        // The worker is asked to stop, then polled every 10 ms for up to 30 s while events are
        // served; the window is destroyed after that even if the worker still runs.
        page().abandonWorker();
        QElapsedTimer t;
        t.start();
        while (page().workerBusy() && t.elapsed() < 30000)
            QTest::qWait(10);
    }
    window_.reset();
}

bool waitForWorker(DfuFaceDlg& page, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // Polling every 20 ms serves the window's events. The last 50 ms wait lets the events the
    // worker posted as it ended be shown. The result is read only after that wait.
    while (page.workerBusy() && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    QTest::qWait(50);
    return !page.workerBusy();
}

DfuFaceDlg& PageFixture::page() {
    return *window_->dfuFace();
}

QString PageFixture::writeImage(const QString& name, int fileSize, const ImageLayout& layout) const {
    // Wrapping a 1-byte body gives the bytes the layout adds. If that image is 73 bytes, the
    // overhead is 72, and a request for 100 bytes gets a 28-byte body; fileSize must not be below
    // the overhead.
    const size_t overhead = buildImage(Bytes(1, 0), layout).size() - 1;
    Bytes body(size_t(fileSize) - overhead);
    // Bytes follow i*7 cut to 8 bits, so the body is not uniform: 0, 7, ..., 252, then 3 at i =
    // 37.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7);
    const Bytes image = buildImage(body, layout);
    QFile f(path(name));
    // An empty path tells the caller the file could not be opened.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    return f.fileName();
}

int PageFixture::addDevice(const QString& description) {
    SimDeviceDescription desc;
    std::string error;
    // A description the parser rejects ends the run with its error.
    if (!parseDeviceDescription(description.toStdString(), desc, error))
        qFatal("bad device %s: %s", qPrintable(description), error.c_str());
    return simBus().addDevice(desc);
}

void PageFixture::resetBus() {
    simBus().reset();
}

void answerNextBox(int standardButton, QStringList* captions, QString* text) {
    auto* timer = new QTimer;
    // Every 5 ms the timer looks for an active message box and returns until one appears, since
    // the box opens only after the caller enters its modal loop. Captions and text are filled only
    // when their pointers are given. The text is the main and informative text joined by '|'.
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (captions)
            for (QAbstractButton* b : box->buttons())
                *captions << b->text();
        if (text)
            *text = box->text() + '|' + box->informativeText();
        // A value of 0 closes the box without pressing any button.
        if (standardButton == 0)
            box->close();
        else
            box->button(QMessageBox::StandardButton(standardButton))->click();
    });
    timer->start(5);
}

namespace {

// A cursor's charFormat is that of the character before it, so the cursor goes one past `position`
// to read the character at it. The result is invalid when that character has no foreground of its
// own.
QColor colourAtPosition(const QPlainTextEdit* view, int position) {
    QTextCursor c(view->document());
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return QColor();
    return f.foreground().color();
}

}  // namespace

QStringList logLines(const QPlainTextEdit* view) {
    static const QRegularExpression date(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    // A head is a step number such as "1." or a result head such as ": => " or ": = => ", with any
    // count of "= ".
    static const QRegularExpression head(QStringLiteral("^(\\d+\\.|: (= )*=> )"));
    static const QRegularExpression time(QStringLiteral(" \\(\\d+\\.\\d{3}s\\)"));
    // Positions of the plain text are those of the document: a block or line
    // break is one character in both.
    const QString text = view->document()->toPlainText();
    QStringList lines;
    int start = 0;
    for (const QString& line : text.split(QChar('\n'))) {
        QString shown = line;
        if (date.match(line).hasMatch())
            shown = QStringLiteral("DATE");
        shown.replace(time, QStringLiteral(" (t)"));
        const QRegularExpressionMatch m = head.match(line);
        // The colour is read only when text follows the head, at its first character. For example,
        // ": => done" starting at 40 has a head of length 5, so the colour is read at 45.
        if (m.hasMatch() && m.capturedLength() < line.size()) {
            const QColor c = colourAtPosition(view, start + m.capturedLength());
            if (c.isValid())
                shown += QStringLiteral(" @") + c.name().mid(1);
        }
        lines << shown;
        // One more position for the newline that split removed.
        start += line.size() + 1;
    }
    return lines;
}

QColor logColourOf(const QPlainTextEdit* view, const QString& text) {
    const int at = view->document()->toPlainText().indexOf(text);
    return at < 0 ? QColor() : colourAtPosition(view, at);
}

QString openedInterfaceLine(DfuFaceDlg& page, int deviceId) {
    auto* box = page.findChild<QComboBox*>(QStringLiteral("usbDeviceCBox"));
    if (!box)
        qFatal("no device selector");
    const SimDeviceView v = simBus().view(deviceId);
    // The text takes the form logLines gives that line, including its fixed colour suffix.
    return QStringLiteral(": = => %1 (port %2, %3) @646464")
        .arg(box->currentText(), QString::fromStdString(v.port), QString::fromStdString(v.path));
}

QStringList withOpenedInterface(QStringList log, const QString& opened) {
    // Only the first line starting with "1." is examined. The opened line goes after the line
    // following it, and only when that line ends with "@00c800"; otherwise the log comes back
    // unchanged.
    for (int i = 0; i + 1 < log.size(); ++i) {
        if (!log[i].startsWith(QStringLiteral("1.")))
            continue;
        if (log[i + 1].endsWith(QStringLiteral("@00c800")))
            log.insert(i + 2, opened);
        break;
    }
    return log;
}

// Null when the page has no push button of that name; clickPageButton ends the run instead.
QPushButton* pageButton(DfuFaceDlg& page, const char* name) {
    return page.findChild<QPushButton*>(QString::fromLatin1(name));
}

void clickPageButton(DfuFaceDlg& page, const char* name) {
    QPushButton* b = pageButton(page, name);
    if (!b)
        qFatal("no button %s", name);
    QTest::mouseClick(b, Qt::LeftButton);
}
