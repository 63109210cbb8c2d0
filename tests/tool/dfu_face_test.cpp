// The DFU page as a widget: layout and captions, the settings fields as the
// user edits them, firmware loading and its messages, the checks before an
// operation, enabling, result and start button, configuration files.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "face_enable.h"
#include "gol.h"
#include "main_dlg.h"
#include "my_qcombo_box.h"
#include "page_fixture.h"
#include "scroll_style.h"
#include "sim_bus.h"
#include "text_ids.h"

namespace {

// Finds the page's child of type W with the given object name; qFatal ends the whole run when none
// matches, so a renamed or retyped control fails at once instead of crashing later on a null
// pointer.
template <typename W>
W* child(DfuFaceDlg& page, const char* name) {
    W* w = page.findChild<W*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Turns a UTF-8 literal into a QString, so the Chinese captions compared below read as they appear
// on screen.
QString cn(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Retypes the whole field as a user would: select all, then type.
void retype(QLineEdit* field, const QString& text) {
    // Focus first: the key clicks that follow go to the focused field, and finishing an edit with
    // Return depends on it too.
    field->setFocus();
    field->selectAll();
    // Backspace on the selection empties the field through a key event, so the page sees the
    // clearing as an edit before any new text arrives.
    QTest::keyClick(field, Qt::Key_Backspace);
    // Each character arrives as its own keystroke and passes the field's validator one at a time;
    // a character the validator refuses is dropped, as it would be for a user.
    QTest::keyClicks(field, text);
}

// Moves a file's modification time away from the one the page loaded.
bool touchLater(const QString& path) {
    // Reads the current times and the file kind; a path that cannot be read makes the helper
    // report failure, and the calling test's QVERIFY stops there.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
#ifdef _WIN32
    // Windows sets no times on a folder through utime; a folder made after
    // the file was loaded is later already.
    if (S_ISDIR(st.st_mode))
        return true;
#endif
    // The access time is kept as it was; only the modification time moves.
    struct utimbuf times {};
    times.actime = st.st_atime;
    // Ten seconds later: with a stored time of 1000 the file now reads 1010, a change the page's
    // comparison with the time it recorded at load will see.
    times.modtime = st.st_mtime + 10;
    // True only when utime succeeded; the folder case on Windows returned earlier.
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Counts the modal boxes that appear (and closes them) while it lives.
class BoxWatch {
public:
    // Polls every 5 ms. A modal box runs its own event loop, and this timer still fires inside it,
    // so each box is counted and closed instead of blocking the test.
    BoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Only message boxes count; a file dialog or another modal widget is left alone.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                // Closing ends the box's loop and lets the call that opened it return.
                box->close();
            }
        });
        timer_.start(5);
    }
    // Read by the tests after a short wait; zero means no box appeared while the watch lived.
    int boxes = 0;

private:
    // A member, so it stops and is destroyed with the watch and the lambda never runs on a
    // destroyed object.
    QTimer timer_;
};

}  // namespace

// Each private slot is one test; QtTest runs init before and cleanup after each, and a function
// with a _data partner runs once per row.
class DfuFaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

private slots:
    // A new fixture for each test function, so settings, files and the page do not carry over from
    // one test to the next.
    void init() { fx = std::make_unique<PageFixture>(); }
    // Destroying the fixture here, before the next init, ends everything the last test created.
    void cleanup() { fx.reset(); }

    // Built directly without the fixture's start: English is chosen, yet the captions are Chinese,
    // the vendor field is empty and the device selector is still a plain QComboBox, so captions,
    // values and the replaced selector all come from set-up, not from the layout.
    void layoutBeforeSetUpIsChinese() {
        gol.language->setModel(LGM_EN);
        MainDlg window;
        DfuFaceDlg& page = *window.dfuFace();
        QCOMPARE(page.objectName(), QStringLiteral("dfuFace"));
        QCOMPARE(child<QGroupBox>(page, "usbSettingBox")->title(), cn(u8"USB 设置"));
        QCOMPARE(child<QPushButton>(page, "startUpdateBt")->text(), cn(u8"开始升级"));
        QVERIFY(child<QLineEdit>(page, "usbVidLineEdit")->text().isEmpty());
        QVERIFY(!qobject_cast<MyQComboBox*>(child<QComboBox>(page, "usbDeviceCBox")));
    }

    // Also reused by the _data functions of the fit and screen tests, so all of them run in both
    // languages.
    void layout_data() {
        QTest::addColumn<int>("language");
        QTest::addRow("Chinese") << int(LGM_CN);
        QTest::addRow("English") << int(LGM_EN);
    }

    // Captions are compared with gol.str of each text id, so the test holds for whichever language
    // the row sets.
    void layout() {
        QFETCH(int, language);
        gol.language->setModel(language);
        DfuFaceDlg& page = fx->start();
        auto str = [](const char* id) { return gol.str(id); };
        QCOMPARE(child<QGroupBox>(page, "usbSettingBox")->title(), str(txt::USB_SETTING_STR));
        QCOMPARE(child<QGroupBox>(page, "programGBox")->title(), str(txt::DFU_PROGRAM_SETTING_STR));
        QCOMPARE(child<QGroupBox>(page, "funGroupBox")->title(), str(txt::DFU_FUNCTION_STR));
        const std::pair<const char*, const char*> labels[] = {
            {"usbFilterLabel", txt::USB_PATH_FILTER_STR},
            {"devBuffSizeLabel", txt::DFU_DEV_BUFF_SIZE_STR},
            {"usbDeviceLabel", txt::USB_DEVICE_NAME_STR},
            {"transWaitLabel", txt::DFU_USB_MIN_MS_STR},
            {"outExeTitleLabel", txt::DFU_OUT_EXE_TITLE_STR},
        };
        // Each pair names a label and the text id its caption must match.
        for (auto [name, id] : labels)
            QCOMPARE(child<QLabel>(page, name)->text(), str(id));
        const std::pair<const char*, const char*> buttons[] = {
            {"loadProgramBt", txt::DFU_LOAD_PROGRAM_STR},
            {"getVersionBt", txt::DFU_GET_VERSION_STR},
            {"restartDeviceBt", txt::DFU_END_STR},
            {"inBootButton", txt::DFU_IN_BOOT},
            {"outBootButton", txt::DFU_OUT_BOOT},
            {"outputDfuExeBt", txt::DFU_OUTPUT_EXE_STR},
            {"selOutCheckBox", txt::DFU_OUT_EXE_MODE_STR},
            {"restartRadioButton", txt::DFU_OVER_RESTART_STR},
            {"exitDldRadioButton", txt::DFU_OVER_OUT_DLD_STR},
            {"startUpdateBt", txt::DFU_START_STR},
        };
        // QAbstractButton covers the push buttons, the check box and the radio buttons alike.
        for (auto [name, id] : buttons)
            QCOMPARE(child<QAbstractButton>(page, name)->text(), str(id));
        // Fixed labels, the same in both languages.
        QCOMPARE(child<QLabel>(page, "usbVidlabel")->text(), QStringLiteral("USB VID 0x"));
        // The hex prefix sits in the label, so the field itself holds only digits; the stored
        // identifier tests rely on this.
        QCOMPARE(child<QLabel>(page, "usbPidLabel")->text(), QStringLiteral("USB PID 0x"));
        QCOMPARE(child<QLabel>(page, "sizeLabel")->text(), QStringLiteral("Bytes"));
        QCOMPARE(child<QLabel>(page, "waitLabel")->text(), QStringLiteral("ms"));

        // Fonts and sizes.
        QCOMPARE(page.font().family(), QStringLiteral("Times New Roman"));
        // Each name is given as the failure message, so a failing row says which control lost its
        // bold font.
        for (const char* bold : {"usbVidLineEdit", "usbPidLineEdit", "usbFilterLineEdit",
                                 "usbDeviceCBox", "loadProgramBt"})
            QVERIFY2(child<QWidget>(page, bold)->font().bold(), bold);
        // The result label and the start button use larger fonts than the rest of the page.
        QCOMPARE(child<QLabel>(page, "updateRetLabel")->font().pointSize(), 12);
        QCOMPARE(child<QPushButton>(page, "startUpdateBt")->font().pointSize(), 14);
        // Minimum width keeps the start button from shrinking when its caption changes between
        // start and stop.
        QCOMPARE(child<QPushButton>(page, "startUpdateBt")->minimumWidth(), 160);
        QCOMPARE(child<QPushButton>(page, "loadProgramBt")->minimumWidth(), 120);
        QCOMPARE(child<QPushButton>(page, "loadProgramBt")->maximumWidth(), 200);
        QCOMPARE(child<QProgressBar>(page, "progressBar")->maximumHeight(), 15);
        // No percentage text inside the bar; the result label reports the stop percentage instead.
        QVERIFY(!child<QProgressBar>(page, "progressBar")->isTextVisible());
        QVERIFY(child<QLineEdit>(page, "programPathLineEdit")->isReadOnly());
        QVERIFY(child<QPlainTextEdit>(page, "plainTextEdit")->isReadOnly());
        // Matches the 128-character case of the title field test.
        QCOMPARE(child<QLineEdit>(page, "outExeTitleLineEdit")->maxLength(), 128);
        // The export title label is drawn in blue through its palette, not a style sheet.
        QCOMPARE(child<QLabel>(page, "outExeTitleLabel")->palette().color(QPalette::WindowText),
                 QColor(0, 0, 255));

        // Both selectors replaced in place, with their names and limits.
        auto* device = qobject_cast<MyQComboBox*>(child<QComboBox>(page, "usbDeviceCBox"));
        // qobject_cast returns null unless the page replaced the designer's combo box with a
        // MyQComboBox.
        auto* buff = qobject_cast<MyQComboBox*>(child<QComboBox>(page, "devBuffSizeCBox"));
        QVERIFY(device && buff);
        // Exactly three combo boxes: a replaced selector leaves no old copy behind among the
        // children.
        QCOMPARE(page.findChildren<QComboBox*>().size(), 3);  // buffer size, device, export platform
        QCOMPARE(buff->maximumWidth(), 80);
        QCOMPARE(device->minimumContentsLength(), 10);
        QCOMPARE(device->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        // Pixel size set to a line height: taller than the 10 pt font's own pixels.
        const QFont plain = Font::windowFont(10);
        // The buffer box's font is set in pixels to at least one line of the 10 pt window font,
        // which is taller than that font's own pixel size.
        QVERIFY(buff->font().pixelSize() >= QFontMetrics(plain).height());
        QVERIFY(buff->font().pixelSize() > QFontInfo(plain).pixelSize());
        QCOMPARE(buff->font().family(), QStringLiteral("Times New Roman"));
        // Eight entries with 1024 last; the buffer size test below counts a ninth entry only for a
        // stored size outside the list.
        QCOMPARE(buff->count(), 8);
        QCOMPARE(buff->itemText(7), QStringLiteral("1024"));
        // The two selectors, the information list and the log all carry the same scroll bar style
        // sheet.
        for (QWidget* w :
             {static_cast<QWidget*>(device), static_cast<QWidget*>(buff),
              child<QWidget>(page, "programInfoListWidget"), child<QWidget>(page, "plainTextEdit")})
            QCOMPARE(w->styleSheet(), QString::fromLatin1(scroll_bar_content));
    }

    // At the window's smallest size no caption of the page is cut off, in
    // either language; the width never falls below 700 pixels.
    void captionsFitAtMinimumWidth_data() { layout_data(); }

    // Checks the real main window, since the minimum width comes from the window's layout, not
    // from the page alone.
    void captionsFitAtMinimumWidth() {
#ifdef Q_OS_WIN
        // Under Wine the page's fonts are metric stand-ins whose measures
        // settle after the first layout pass; the check is Linux's.
        QSKIP("caption widths are checked with the Linux fonts");
#endif
        QFETCH(int, language);
        gol.language->setModel(language);
        MainDlg window;
        window.show();
        // isStarted turns true only after the window's start-up ran; resizing earlier would
        // measure a half-built page.
        QTRY_VERIFY(window.isStarted());
        // Resizing is asynchronous on some platforms, hence the QTRY wait for the width below.
        window.resize(window.minimumSize());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.width(), window.minimumWidth());
        DfuFaceDlg& page = *window.dfuFace();
        for (QWidget* w : page.findChildren<QWidget*>()) {
            // Only buttons and labels carry captions that can be cut; every other widget is
            // skipped.
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w))
                continue;
            // A width below the size hint would cut the caption.
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
            // The control must also lie inside the page, not pushed past its edge.
            const QRect inPage(w->mapTo(&page, QPoint(0, 0)), w->size());
            QVERIFY2(page.rect().contains(inPage), qPrintable(w->objectName()));
        }
        // Only the Chinese row pins the exact 700: there the floor, not the captions, sets the
        // minimum width.
        if (language == LGM_CN)
            QCOMPARE(window.minimumWidth(), 700);
    }

    // On an 800 x 600 screen (the offscreen platform's) the window opens
    // whole, menu bar included, in either language: its smallest size leaves
    // room for a window frame, every control keeps the size its content
    // needs, and the page works at that size.
    void opensAndWorksOnA800x600Screen_data() { layout_data(); }

    // One simulated device is added before start, so the update started later has a device to
    // reach.
    void opensAndWorksOnA800x600Screen() {
        QFETCH(int, language);
        const int id = PageFixture::addDevice(QStringLiteral("app=1.0.0+0"));
        gol.language->setModel(language);
        DfuFaceDlg& page = fx->start();
        MainDlg& window = fx->window();
        // A 2000-byte image is loaded first so the start button has something to send.
        QVERIFY(page.loadProgramFile(fx->writeImage("fw.bin", 2000), false));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isStarted());
        // The frame allowances model the window manager's border and title bar; the minimum size
        // plus them must fit the small screen.
        QVERIFY(window.minimumWidth() + MainDlg::FRAME_ALLOWANCE_WIDTH <=
                MainDlg::SMALL_SCREEN_WIDTH);
        QVERIFY(window.minimumHeight() + MainDlg::FRAME_ALLOWANCE_HEIGHT <=
                MainDlg::SMALL_SCREEN_HEIGHT);
        // The window as it opened lies on the screen, its menu bar too (the
        // offscreen platform's screen is 800 x 600; Wine's display is larger).
        const QRect screen = window.screen()->availableGeometry();
        // On failure the frame's position and size are printed, e.g. "0,0 820 x 610".
        QVERIFY2(screen.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3 x %4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        QMenuBar* bar = window.menuBar();
        // The menu bar's rectangle, mapped to screen coordinates, must lie on the screen as well.
        QVERIFY(screen.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));

        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
        // Applies the layout requests that the resize posted before sizes are read.
        QApplication::processEvents();
        // The page's own controls: those it names.
        for (QWidget* w : page.findChildren<QWidget*>()) {
            // Hidden controls, unnamed ones and Qt's internal children (names starting with qt_)
            // are skipped; only the page's own named controls are checked.
            if (!w->isVisible() || w->objectName().isEmpty() ||
                w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const QSize need = w->minimumSizeHint();
            // The need is capped at the control's maximum: a control whose hint is 95 pixels wide
            // with a maximum width of 80 only has to be 80 wide.
            QVERIFY2(w->width() >= std::min(need.width(), w->maximumWidth()) &&
                         w->height() >= std::min(need.height(), w->maximumHeight()),
                     qPrintable(QStringLiteral("%1: %2 x %3 < %4 x %5")
                                    .arg(w->objectName())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(need.width())
                                    .arg(need.height())));
            const QRect inPage(w->mapTo(&page, QPoint(0, 0)), w->size());
            QVERIFY2(page.rect().contains(inPage), qPrintable(w->objectName()));
        }
        // At least two whole lines of the log show.
        QPlainTextEdit* log = page.logView();
        // At least two log lines must show at the smallest size.
        QVERIFY(log->viewport()->height() >= 2 * log->fontMetrics().lineSpacing());
        QLabel* status = window.statusLabel();
        // The status label must stay inside the window, not pushed below its lower edge.
        QVERIFY(
            window.rect().contains(QRect(status->mapTo(&window, QPoint(0, 0)), status->size())));

        // An update started by a click at this size runs to its end.
        QTest::mouseClick(
            window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
            page.startUpdateBt()->mapTo(&window, page.startUpdateBt()->rect().center()));
        // Twenty seconds for the worker to finish the whole update against the simulated device.
        QVERIFY(waitForWorker(page, 20000));
        QCOMPARE(page.updateStatus(), 1);
        QCOMPARE(page.updateRetLabel()->text(), gol.str(txt::DFU_UPDATE_SUCCESS_STR));
        // One restart: by default the restart radio button is checked, so the update ends with a
        // restart.
        QCOMPARE(simBus().view(id).restarts, 1);
        // Made larger and small again, the log still shows its end.
        window.resize(1067, 800);
        QTRY_COMPARE(window.size(), QSize(1067, 800));
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
        // The scroll bar stays at its maximum, i.e. the log still follows its last line.
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        // The end cursor's rectangle: its top must fall inside the viewport, so the last line is
        // actually visible.
        const QRect last = log->cursorRect(end);
        QVERIFY2(last.top() >= 0 && last.top() < log->viewport()->height(),
                 qPrintable(
                     QStringLiteral("%1 in 0-%2").arg(last.top()).arg(log->viewport()->height())));
    }

    // Every result the label shows fits it whole at the size the window
    // opens with (on this screen its smallest), in either language: after a
    // success, a failure, and the stop button's stops at any percent and in
    // the wait for the restarted device. A label narrower than its text
    // would cut both ends off.
    void resultTextsFitAtOpeningSize_data() {
        // The rows list the expected texts in the order the test produces them: success, failure,
        // stops at 0, 44 and 100 percent, then the stop while waiting.
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("results");
        QTest::addRow("Chinese") << int(LGM_CN)
                                 << QStringList{
                                        cn(u8"升级成功"),           cn(u8"升级失败"),
                                        cn(u8"升级已停止（0%）"),   cn(u8"升级已停止（44%）"),
                                        cn(u8"升级已停止（100%）"), cn(u8"升级已在等待设备时停止")};
        QTest::addRow("English") << int(LGM_EN)
                                 << QStringList{"Upgrade Success",  "Upgrade Fail",
                                                "Stopped at 0 %",   "Stopped at 44 %",
                                                "Stopped at 100 %", "Stopped while waiting"};
    }

    // Uses a real window at its opening size, since the label's room depends on the whole window
    // layout.
    void resultTextsFitAtOpeningSize() {
        QFETCH(int, language);
        QFETCH(QStringList, results);
        gol.language->setModel(language);
        MainDlg window;
        window.show();
        QTRY_VERIFY(window.isStarted());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Measured once the start-up's posted layout work is done: a slow
        // build (the sanitizers') shows the window before it has settled.
        QSize opening;
        // The lambda is re-run until the size stays the same across a 100 ms wait; only then is it
        // taken as the opening size.
        QTRY_VERIFY([&] {
            opening = window.size();
            QTest::qWait(100);
            return window.size() == opening;
        }());
        DfuFaceDlg& page = *window.dfuFace();
        QLabel* label = page.updateRetLabel();
        QStringList shown;
        // Records the text shown and checks it fits; every result goes through this same check.
        auto check = [&] {
            QApplication::sendPostedEvents();  // the layout follows the new text
            QApplication::processEvents();
            shown << label->text();
            // The pixel width of the text in the label's font, compared with the room inside its
            // margins.
            const int need = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(need <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(label->text())
                                    .arg(need)
                                    .arg(label->contentsRect().width())));
            const QRect inPage(label->mapTo(&page, QPoint(0, 0)), label->size());
            QVERIFY(page.rect().contains(inPage));
            // A long result must not make the window grow; it must fit at the size the window
            // opened with.
            QCOMPARE(window.size(), opening);
        };
        // Status 1 and -1 while idle give the success and failure texts.
        for (int status : {1, -1}) {
            page.showRunState(FaceRunState::Idle, status);
            check();
        }
        // The stop button of a page that shows an update, with the bar where it stood.
        for (int percent : {0, 44, 100}) {
            // Puts the page in the updating state with the bar at the given percent; the stop
            // click then takes the percent from the bar.
            page.showRunState(FaceRunState::Updating, 0);
            page.setProgressView(percent);
            // While updating, this click stops the update; the status becomes -2, a stop rather
            // than a failure.
            page.startOrStopClicked();
            QCOMPARE(page.updateStatus(), -2);
            check();
        }
        page.showRunState(FaceRunState::Updating, 0);
        // A WaitRestart step start puts the page in the wait for the restarted device, so the stop
        // below gives the waiting text instead of a percentage.
        EngineEvent wait;
        wait.kind = EngineEventKind::StepStarted;
        wait.step = EngineStep::WaitRestart;
        page.showRunEvent(wait);
        page.startOrStopClicked();
        check();
        // The order of the recorded texts must match the row's list exactly.
        QCOMPARE(shown, results);
    }

    // An image is loaded first so the information list has lines to relabel.
    void languageSwitchRelabels() {
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.loadProgramFile(fx->writeImage("fw.bin", 1536), false));
        gol.language->setModel(LGM_EN);
        // The switch itself relabels nothing; reflashView applies the new language to the page and
        // its information list.
        fx->window().reflashView();
        QCOMPARE(child<QPushButton>(page, "loadProgramBt")->text(), QStringLiteral("Load Program"));
        auto* list = child<QListWidget>(page, "programInfoListWidget");
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("Firmware Version: ")));
    }

    // The vendor field starts with "046D" from the fixture's settings.
    void vendorFieldWhileTyping() {
        DfuFaceDlg& page = fx->start();
        auto* vid = child<QLineEdit>(page, "usbVidLineEdit");
        QCOMPARE(vid->text(), QStringLiteral("046D"));
        vid->setFocus();
        vid->setCursorPosition(2);
        // A non-hex key typed at position 2: the test expects the field to read "04", and the
        // setting and stored configuration follow at once as 4, without the edit being finished.
        QTest::keyClick(vid, Qt::Key_G);
        QCOMPARE(vid->text(), QStringLiteral("04"));
        QCOMPARE(page.settings().usb_vid, 4);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::USB_VID), std::optional<int>(4));

        retype(vid, QStringLiteral("046D"));
        vid->end(false);
        // Four hex digits are the most; the fifth keystroke is dropped and 0x46D stays.
        QTest::keyClick(vid, Qt::Key_1);  // a fifth digit
        QCOMPARE(vid->text(), QStringLiteral("046D"));
        QCOMPARE(page.settings().usb_vid, 0x46D);

        // Cleared: 0, and leaving the field keeps 0.
        vid->selectAll();
        // An emptied field counts as 0 at once, both in the settings and in the stored
        // configuration.
        QTest::keyClick(vid, Qt::Key_Backspace);
        QCOMPARE(page.settings().usb_vid, 0);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::USB_VID), std::optional<int>(0));
        // Finishing the edit on the empty field keeps 0 instead of restoring the previous value.
        QTest::keyClick(vid, Qt::Key_Return);
        QCOMPARE(page.settings().usb_vid, 0);
    }

    void productFieldTakesLowerCase() {
        DfuFaceDlg& page = fx->start();
        // Lower-case digits are accepted; "c078" is stored as 0xC078, i.e. 49272.
        retype(child<QLineEdit>(page, "usbPidLineEdit"), QStringLiteral("c078"));
        QCOMPARE(page.settings().usb_pid, 0xC078);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::USB_PID), std::optional<int>(0xC078));
    }

    void intervalField() {
        DfuFaceDlg& page = fx->start();
        auto* wait = child<QLineEdit>(page, "transWaitLineEdit");
        QCOMPARE(wait->text(), QStringLiteral("0"));
        // Typed key by key, the fourth digit would make 1001, above the 1000 ms upper limit, so
        // that keystroke is dropped and "100" remains.
        retype(wait, QStringLiteral("1001"));
        QCOMPARE(wait->text(), QStringLiteral("100"));
        QCOMPARE(page.settings().trans_wait, 100);
        // Return keeps the 100 that is shown; nothing is raised to the typed 1001.
        QTest::keyClick(wait, Qt::Key_Return);
        QCOMPARE(page.settings().trans_wait, 100);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_TRANS_WAIT), std::optional<int>(100));
    }

    // Rows store a size, start the page and expect it shown unchanged, even when it is not one of
    // the list's entries.
    void buffSizeShownAndChosen_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        // The size shown is the size sent: one that is no entry is listed too.
        QTest::addRow("200") << 200 << "200";
        QTest::addRow("2048") << 2048 << "2048";
        QTest::addRow("512") << 512 << "512";
    }

    void buffSizeShownAndChosen() {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        // Stored before start, so the page reads it at set-up, as from a previous session.
        gol.face_cfg->setIntCfg(cfg::DFU_BUUF_SIZE, stored);
        DfuFaceDlg& page = fx->start();
        auto* box = child<QComboBox>(page, "devBuffSizeCBox");
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(page.settings().device_buff_size, stored);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_BUUF_SIZE), std::optional<int>(stored));
        // The count gives the extra entry: 200 % 128 is 72, so 9 entries; 2048 is above 1024, so
        // 9; 512 is a listed size, so 8.
        QCOMPARE(box->count(), stored % 128 == 0 && stored <= 1024 ? 8 : 9);
        // Choosing an entry by index acts as the user's choice; both the settings and the stored
        // configuration take 384.
        box->setCurrentIndex(box->findText(QStringLiteral("384")));  // as a user's choice
        QCOMPARE(page.settings().device_buff_size, 384);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_BUUF_SIZE), std::optional<int>(384));
    }

    // Values the fields would refuse when typed are stored before start.
    void storedValuesShownWithoutBeingTakenAsEdits() {
        gol.face_cfg->setIntCfg(cfg::USB_VID, 70000);
        gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, 5000);
        gol.face_cfg->setStrCfg(cfg::DFU_OUT_EXE_TITLE, QStringLiteral("a:b"));
        gol.face_cfg->setIntCfg(cfg::DFU_COMPLETES_MODE, 1);
        gol.face_cfg->setIntCfg(cfg::DFU_EXE_OUT_MODE, 1);
        DfuFaceDlg& page = fx->start();
        // 70000 is 0x11170, shown as its hex digits without being clipped to four.
        QCOMPARE(child<QLineEdit>(page, "usbVidLineEdit")->text(), QStringLiteral("11170"));
        QCOMPARE(child<QLineEdit>(page, "transWaitLineEdit")->text(), QStringLiteral("5000"));
        QCOMPARE(child<QLineEdit>(page, "outExeTitleLineEdit")->text(), QStringLiteral("a:b"));
        QVERIFY(child<QRadioButton>(page, "exitDldRadioButton")->isChecked());
        QVERIFY(child<QCheckBox>(page, "selOutCheckBox")->isChecked());
        // The stored values are still those written before start: filling the fields at set-up is
        // not taken as an edit that writes them back.
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::USB_VID), std::optional<int>(70000));
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_TRANS_WAIT), std::optional<int>(5000));
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::DFU_OUT_EXE_TITLE), std::optional<QString>("a:b"));
        QCOMPARE(page.settings().usb_vid, 70000);
    }

    void completionAndExportMode() {
        DfuFaceDlg& page = fx->start();
        // Defaults: the page restarts the device after an update and the export option is off.
        QVERIFY(child<QRadioButton>(page, "restartRadioButton")->isChecked());
        QVERIFY(!child<QCheckBox>(page, "selOutCheckBox")->isChecked());
        child<QRadioButton>(page, "exitDldRadioButton")->click();
        // Each click writes both the settings and the stored configuration; 1 for leaving download
        // mode, 0 for restart.
        QCOMPARE(page.settings().dld_completed_mode, 1);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_COMPLETES_MODE), std::optional<int>(1));
        child<QRadioButton>(page, "restartRadioButton")->click();
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_COMPLETES_MODE), std::optional<int>(0));
        child<QCheckBox>(page, "selOutCheckBox")->click();
        QCOMPARE(page.settings().out_exe_mode, 1);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_EXE_OUT_MODE), std::optional<int>(1));
        child<QCheckBox>(page, "selOutCheckBox")->click();
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::DFU_EXE_OUT_MODE), std::optional<int>(0));
    }

    void titleField_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        // Sixty-four Han characters: the 65th is cut although the field's maxLength is 128, so
        // this limit is not a count of characters alone.
        const QString han64 = cn(u8"升").repeated(64);
        // The forbidden characters are dropped and the rest kept in order: "a:b*c" becomes "abc".
        QTest::addRow("forbidden characters") << "a:b*c"
                                              << "abc"
                                              << "abc";
        QTest::addRow("65th Chinese cut") << han64 + cn(u8"级") << han64 << han64;
        QTest::addRow("129 letters keep 128")
            << QString(129, 'x') << QString(128, 'x') << QString(128, 'x');
        // When every character is forbidden the field ends up empty and the title falls back to
        // KELTODfu.
        QTest::addRow("nothing remains") << "<>|"
                                         << ""
                                         << "KELTODfu";
    }

    void titleField() {
        QFETCH(QString, entered);
        QFETCH(QString, field);
        QFETCH(QString, title);
        DfuFaceDlg& page = fx->start();
        auto* edit = child<QLineEdit>(page, "outExeTitleLineEdit");
        QCOMPARE(edit->text(), QStringLiteral("KELTODfu"));
        edit->setFocus();
        edit->selectAll();
        // insert replaces the selection with the whole string in one edit, as a paste would.
        edit->insert(entered);  // as typed or pasted
        QCOMPARE(edit->text(), field);
        QCOMPARE(page.settings().out_exe_title, title);
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::DFU_OUT_EXE_TITLE), std::optional<QString>(title));
    }

    // An emptied title is kept only in the field until the edit is finished.
    void emptyTitleOnFinishIsDefault() {
        DfuFaceDlg& page = fx->start();
        auto* edit = child<QLineEdit>(page, "outExeTitleLineEdit");
        retype(edit, QStringLiteral("Mine"));
        QCOMPARE(page.settings().out_exe_title, QStringLiteral("Mine"));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Emptying the field alone does not store an empty title; the last one typed stays in
        // force.
        QCOMPARE(page.settings().out_exe_title,
                 QStringLiteral("Mine"));  // typing empties only the field
        // Return on the empty field restores KELTODfu in both the field and the stored
        // configuration.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("KELTODfu"));
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::DFU_OUT_EXE_TITLE),
                 std::optional<QString>("KELTODfu"));
    }

    void loadedImageInformation_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kb");
        // The size is given in KB with one decimal where needed and in hex: 1536 bytes is 1.5 KB
        // and 0x600.
        QTest::addRow("1536 bytes") << 1536 << "1.5KB(0x600)";
        QTest::addRow("1024 bytes") << 1024 << "1KB(0x400)";
    }

    void loadedImageInformation() {
        QFETCH(int, size);
        QFETCH(QString, kb);
        gol.language->setModel(LGM_EN);
        DfuFaceDlg& page = fx->start();
        ImageLayout layout;
        // Major 0x12 and build 0xABCDEF show as "12-00-0000-00ABCDEF": the major as two hex
        // digits, the build padded to eight.
        layout.major = 0x12;
        layout.build = 0xABCDEF;
        const QString file = fx->writeImage("fw.bin", size, layout);
        QVERIFY(page.loadProgramFile(file, false));
        // The settings keep the path as stored, here the bare file name, while the field shows it
        // as an absolute path.
        QCOMPARE(page.settings().program_path, QStringLiteral("fw.bin"));
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::DFU_FILE_PATH), std::optional<QString>("fw.bin"));
        // Shown with the system's separators (backslashes on Windows); the
        // settings keep the stored form.
        QCOMPARE(child<QLineEdit>(page, "programPathLineEdit")->text(),
                 QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
        auto* list = child<QListWidget>(page, "programInfoListWidget");
        // A loaded image gives seven information lines.
        QCOMPARE(list->count(), 7);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Firmware Version: 12-00-0000-00ABCDEF"));
        QVERIFY2(list->item(1)->text().contains(QStringLiteral("Total firmware size: ") + kb),
                 qPrintable(list->item(1)->text()));
        // Each line has its own colour; the first three and the last are checked.
        QCOMPARE(list->item(0)->foreground().color(), QColor(200, 100, 0));
        QCOMPARE(list->item(1)->foreground().color(), QColor(0, 0, 255));
        QCOMPARE(list->item(2)->foreground().color(), QColor(0, 100, 255));
        QCOMPARE(list->item(6)->foreground().color(), QColor(0, 0, 0));
        // The tooltip repeats the full text, so a line cut off at the list's width can still be
        // read.
        QCOMPARE(list->item(1)->toolTip(), list->item(1)->text());  // an elided line in full
    }

    void informationListShowsWholeLines_data() {
        QTest::addColumn<int>("language");
        QTest::addRow("Chinese") << int(LGM_CN);
        QTest::addRow("English") << int(LGM_EN);
    }

    // Four whole lines show in either language; none is cut at the list's
    // lower edge.
    void informationListShowsWholeLines() {
        // The window is shown so the list gets its real height.
        QFETCH(int, language);
        gol.language->setModel(language);
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.loadProgramFile(fx->writeImage("fw.bin", 1536), false));
        fx->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&fx->window()));
        auto* list = child<QListWidget>(page, "programInfoListWidget");
        const int shown = list->viewport()->height();
        int whole = 0;
        for (int i = 0; i < list->count(); ++i) {
            const QRect r = list->visualItemRect(list->item(i));
            // Each line must lie wholly above the viewport's lower edge or wholly below it; a line
            // crossing the edge is cut.
            QVERIFY2(r.bottom() < shown || r.top() >= shown,
                     qPrintable(QStringLiteral("line %1 cut at %2 of %3-%4")
                                    .arg(i)
                                    .arg(shown)
                                    .arg(r.top())
                                    .arg(r.bottom())));
            // Counts the lines that lie wholly inside the viewport.
            whole += r.bottom() < shown ? 1 : 0;
        }
        // Exactly four whole lines: fewer wastes the list's room, more means its height changed.
        QCOMPARE(whole, 4);
    }

    // The image path is stored before start, so the page loads it during set-up.
    void storedImageLoadedAtSetUp() {
        const QString file = fx->writeImage("fw.bin", 1536);
        gol.face_cfg->setStrCfg(cfg::DFU_FILE_PATH, QStringLiteral("fw.bin"));
        // Created before start, so a box opened during set-up is counted too.
        BoxWatch watch;
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.dfu_program->isExist());
        QCOMPARE(child<QListWidget>(page, "programInfoListWidget")->count(), 7);
        // Fifty milliseconds gives the 5 ms timer several chances to see a late box.
        QTest::qWait(50);
        QCOMPARE(watch.boxes, 0);
    }

    // A stored path that names no loadable file loads nothing, silently, and
    // is forgotten; none of them may block or end the program.
    void unloadableStoredPath_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("folder") << "folder";
        QTest::addRow("missing") << "missing";
        QTest::addRow("corrupt") << "corrupt";
        QTest::addRow("device") << "device";
#ifndef _WIN32
        QTest::addRow("fifo") << "fifo";
#endif
    }

    // Each kind names a path that cannot be loaded: a folder, nothing at all, 200 bytes that are
    // no image, a device that never ends, or a fifo with no writer.
    void unloadableStoredPath() {
        QFETCH(QString, kind);
        QString stored = QStringLiteral("thing.bin");
        if (kind == "folder") {
            QVERIFY(QDir(fx->path(".")).mkdir(stored));
        } else if (kind == "fifo") {
#ifndef _WIN32
            // A fifo opened for reading can wait for a writer that never comes; set-up must not
            // hang on it.
            QCOMPARE(::mkfifo(QFile::encodeName(fx->path(stored)).constData(), 0600), 0);
#endif
        } else if (kind == "corrupt") {
            QFile f(fx->path(stored));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(200, 'x'));
        } else if (kind == "device") {
#ifdef _WIN32
            // A device name, not a file in the fixture folder.
            stored = QStringLiteral("NUL");
#else
            stored = QStringLiteral("/dev/zero");
#endif
        }
        gol.face_cfg->setStrCfg(cfg::DFU_FILE_PATH, stored);
        BoxWatch watch;
        DfuFaceDlg& page = fx->start();
        QVERIFY(!page.dfu_program->isExist());
        QVERIFY(page.settings().program_path.isEmpty());
        // The stored path is set to an empty string rather than removed.
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::DFU_FILE_PATH), std::optional<QString>(""));
        QVERIFY(child<QLineEdit>(page, "programPathLineEdit")->text().isEmpty());
        QCOMPARE(child<QListWidget>(page, "programInfoListWidget")->count(), 0);
        QTest::qWait(50);
        QCOMPARE(watch.boxes, 0);
    }

    // The load dialog keeps "File (*.bin)" first and offers image files of
    // either kind and every file, in the window's language; an ".img" image
    // chosen there loads.
    void loadDialogOffersImageFiles_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("filters");
        QTest::addRow("Chinese") << int(LGM_CN)
                                 << QStringList{"File (*.bin)", cn(u8"固件映像 (*.bin *.img)"),
                                                cn(u8"所有文件 (*)")};
        QTest::addRow("English") << int(LGM_EN)
                                 << QStringList{"File (*.bin)", "Firmware images (*.bin *.img)",
                                                "All files (*)"};
    }

    // Runs the real file dialog, driven from a timer, since the dialog's own loop blocks the
    // click.
    void loadDialogOffersImageFiles() {
#ifdef Q_OS_WIN
        // Windows may show its own file dialog, which no test can drive.
        QSKIP("the system's own file dialog");
#endif
        QFETCH(int, language);
        QFETCH(QStringList, filters);
        DfuFaceDlg& page = fx->startShown(language);
        const QString image = fx->writeImage("fw.img", 1536);
        QStringList offered;
        QString chosenFirst;
        // Polls for the modal file dialog that the button opens.
        QTimer dialogs;
        connect(&dialogs, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // Stopped at once so only the first dialog is handled.
            dialogs.stop();
            offered = dlg->nameFilters();
            chosenFirst = dlg->selectedNameFilter();
            // The image filter, so a file ending in .img is offered and can be chosen.
            dlg->selectNameFilter(filters.value(1));
            dlg->selectFile(image);
            // Called through QDialog, where accept is public; the virtual call still runs the file
            // dialog's own accept.
            static_cast<QDialog*>(dlg)->accept();  // as its Open button does
        });
        dialogs.start(5);
        QString loaded;
        // The message box after loading is answered with Ok and its text recorded as the main
        // text, a bar, then the informative text.
        answerNextBox(QMessageBox::Ok, nullptr, &loaded);
        QTest::mouseClick(child<QPushButton>(page, "loadProgramBt"), Qt::LeftButton);
        QCOMPARE(offered, filters);
        QCOMPARE(chosenFirst, filters.value(0));
        // An empty informative text after the bar means the success message carries no second
        // line.
        QTRY_COMPARE(loaded, gol.str(txt::LOAD_SUCCESS_STR) + '|');
        QCOMPARE(page.settings().program_path, QStringLiteral("fw.img"));
        QVERIFY(page.dfu_program->isExist());
    }

    void loadFromButtonShowsMessage_data() {
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addRow("success") << true << cn(u8"加载成功！|") << int(QMessageBox::NoIcon);
        QTest::addRow("failure") << false << cn(u8"加载失败！|固件程序文件格式有误或损坏！")
                                 << int(QMessageBox::Critical);
    }

    // Loads with the message shown, the second argument true, and checks the box's text, icon and
    // title.
    void loadFromButtonShowsMessage() {
        QFETCH(bool, good);
        QFETCH(QString, text);
        QFETCH(int, icon);
        DfuFaceDlg& page = fx->start();
        QString file = fx->writeImage("fw.bin", 1536);
        if (!good) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(100);
            // Overwrites six bytes at offset 100 so the file can no longer be loaded.
            f.write("broken");  // the digest no longer matches
        }
        QString seen;
        int seenIcon = -1;
        // Parented to the test object so it outlives this function's waits; it stops itself after
        // the first box.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                timer->stop();
                seen = box->text() + '|' + box->informativeText();
                seenIcon = box->icon();
                QCOMPARE(box->windowTitle(), cn(u8"加载程序"));
                // Clicking Ok ends the box's loop so loadProgramFile can return.
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer->start(5);
        QCOMPARE(page.loadProgramFile(file, true), good);
        QTRY_COMPARE(seen, text);
        QCOMPARE(seenIcon, icon);
        // A failed load keeps no path in the settings.
        QCOMPARE(page.settings().program_path.isEmpty(), !good);
    }

    void checkProgramAllowWithoutImage() {
        DfuFaceDlg& page = fx->start();
        // A line in the log first, so the check below shows the log is cleared.
        page.printLogView(QStringLiteral("old line"));
        QVERIFY(!page.checkProgramAllow());
        // The log holds only the missing image message; the earlier line is gone.
        QCOMPARE(page.logView()->toPlainText(), cn(u8"未加载程序文件，请先加载程序文件！"));
    }

    void checkProgramAllowReloadsChangedFile() {
        DfuFaceDlg& page = fx->start();
        ImageLayout first;
        first.major = 1;
        // The first image, major version 1, is loaded before the file changes.
        QVERIFY(page.loadProgramFile(fx->writeImage("fw.bin", 1536, first), false));
        ImageLayout second;
        second.major = 2;
        const QString file = fx->writeImage("fw.bin", 2048, second);
        // The new file is written under the same name; moving its time guarantees the page sees it
        // as changed even if both writes fell in the same clock tick.
        QVERIFY(touchLater(file));
        QVERIFY(page.checkProgramAllow());
        // Two log lines: the file changed, then the reload.
        QCOMPARE(page.logView()->toPlainText(), cn(u8"程序文件已经变更\n重载程序"));
        // The reloaded image replaces the one in memory: version 2 and 2048 bytes.
        QCOMPARE(page.dfu_program->dfu_head.ih_ver.iv_major, uint8_t(2));
        QCOMPARE(page.dfu_program->file_datas_size, size_t(2048));
        QVERIFY(child<QListWidget>(page, "programInfoListWidget")
                    ->item(0)
                    ->text()
                    .startsWith(cn(u8"固件版本：02-")));
    }

    void checkProgramAllowRefusesBrokenReload() {
        DfuFaceDlg& page = fx->start();
        const QString file = fx->writeImage("fw.bin", 1536);
        QVERIFY(page.loadProgramFile(file, false));
        QFile::remove(file);
        // A folder replaces the file, so the reload the page attempts fails.
        QVERIFY(QDir(fx->path(".")).mkdir("fw.bin"));  // a folder in its place
        QVERIFY(touchLater(file));
        QVERIFY(!page.checkProgramAllow());
        // The failed reload adds a third log line and the check refuses the operation.
        QCOMPARE(page.logView()->toPlainText(), cn(u8"程序文件已经变更\n重载程序\n加载失败！"));
    }

    void checkProgramAllowAsksForDeletedFile_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("yes uses the image in memory") << int(QMessageBox::Yes) << true;
        QTest::addRow("no refuses") << int(QMessageBox::No) << false;
        // 0 stands for a box closed without choosing a button.
        QTest::addRow("closed refuses") << 0 << false;
    }

    void checkProgramAllowAsksForDeletedFile() {
        QFETCH(int, answer);
        QFETCH(bool, allowed);
        DfuFaceDlg& page = fx->start();
        const QString file = fx->writeImage("fw.bin", 1536);
        QVERIFY(page.loadProgramFile(file, false));
        // The file is removed, not changed, so the page asks instead of reloading.
        QVERIFY(QFile::remove(file));
        QStringList captions;
        QString text;
        // Answers the page's question and records the button captions and its text.
        answerNextBox(answer, &captions, &text);
        QCOMPARE(page.checkProgramAllow(), allowed);
        QCOMPARE(text, cn(u8"程序原始文件已经不存在，是否要使用已载入的缓存程序？|"));
        QCOMPARE(captions, (QStringList{cn(u8"是(Y)"), cn(u8"否(N)")}));
        // Whatever the answer, the image in memory stays loaded.
        QVERIFY(page.dfu_program->isExist());
    }

    void enabling_data() {
        QTest::addColumn<int>("mode");
        // One row per face mode, from 0 up to FACE_MODE_COUNT minus one.
        for (int mode = 0; mode < FACE_MODE_COUNT; ++mode)
            QTest::addRow("mode %d", mode) << mode;
    }

    void enabling() {
        QFETCH(int, mode);
        DfuFaceDlg& page = fx->start();
        const std::pair<FaceControl, std::vector<const char*>> controls[] = {
            {FaceControl::IdAndFilterFields,
             {"usbVidLineEdit", "usbPidLineEdit", "usbFilterLineEdit"}},
            {FaceControl::DeviceSelector, {"usbDeviceCBox"}},
            {FaceControl::TransferSettings,
             {"devBuffSizeCBox", "transWaitLineEdit", "loadProgramBt", "restartRadioButton",
              "exitDldRadioButton"}},
            {FaceControl::ExportSettings, {"selOutCheckBox", "outExeTitleLineEdit"}},
            {FaceControl::GetVersionButton, {"getVersionBt"}},
            {FaceControl::ExportButton, {"outputDfuExeBt"}},
            {FaceControl::RestartButton, {"restartDeviceBt"}},
            {FaceControl::StartButton, {"startUpdateBt"}},
            {FaceControl::InBootButton, {"inBootButton"}},
            {FaceControl::OutBootButton, {"outBootButton"}},
        };
        // Disabling for a mode turns off exactly the controls faceControlSwitched names for it: a
        // switched control must be disabled and every other one enabled.
        page.setFaceEnable(mode, false);
        for (const auto& [control, names] : controls)
            for (const char* name : names)
                QVERIFY2(
                    child<QWidget>(page, name)->isEnabled() != faceControlSwitched(control, mode),
                    name);
        // Enabling again turns every control back on, whichever mode it was.
        page.setFaceEnable(mode, true);
        for (const auto& [control, names] : controls)
            for (const char* name : names)
                QVERIFY2(child<QWidget>(page, name)->isEnabled(), name);
    }

    void resultLabelAndStartButton_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QColor>("resultColour");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QColor>("startColour");
        // Green for success and the start caption, red for failure and the stop caption.
        const QColor green(0, 200, 0), red(200, 0, 0);
        QTest::addRow("no update yet") << false << 0 << "" << QColor() << cn(u8"开始升级") << green;
        QTest::addRow("success") << false << 1 << cn(u8"升级成功") << green << cn(u8"开始升级")
                                 << green;
        QTest::addRow("failure") << false << -1 << cn(u8"升级失败") << red << cn(u8"开始升级")
                                 << green;
        // While updating, the result label is empty whatever the status, and the button offers the
        // stop.
        QTest::addRow("running") << true << 1 << "" << QColor() << cn(u8"停止升级") << red;
    }

    void resultLabelAndStartButton() {
        QFETCH(bool, running);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(QColor, resultColour);
        QFETCH(QString, start);
        QFETCH(QColor, startColour);
        DfuFaceDlg& page = fx->start();
        page.showRunState(running ? FaceRunState::Updating : FaceRunState::Idle, status);
        QCOMPARE(page.updateRetLabel()->text(), result);
        // The colour is checked only where the row gives one; an empty label has none to compare.
        if (resultColour.isValid())
            QCOMPARE(page.updateRetLabel()->palette().color(QPalette::WindowText), resultColour);
        QCOMPARE(page.startUpdateBt()->text(), start);
        QCOMPARE(page.startUpdateBt()->palette().color(QPalette::ButtonText), startColour);
        // Each state gives the start button an icon.
        QVERIFY(!page.startUpdateBt()->icon().isNull());
    }

    void configurationFiles() {
        DfuFaceDlg& page = fx->start();
        QFile ini(fx->path("c.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Decimal values in the file: USB_VID 4660 is 0x1234.
        ini.write(
            "LANGUAGE=1\nUSB_VID=4660\nDFU_BUUF_SIZE=512\nDFU_OUT_EXE_TITLE=Foo\n"
            "DFU_COMPLETES_MODE=1\n");
        ini.close();
        // 1 means the file was read and its values applied to the page and its fields.
        QCOMPARE(page.openFromConfigFile(ini.fileName()), 1);
        QCOMPARE(page.settings().usb_vid, 0x1234);
        QCOMPARE(child<QLineEdit>(page, "usbVidLineEdit")->text(), QStringLiteral("1234"));
        QCOMPARE(child<QComboBox>(page, "devBuffSizeCBox")->currentText(), QStringLiteral("512"));
        QCOMPARE(child<QLineEdit>(page, "outExeTitleLineEdit")->text(), QStringLiteral("Foo"));
        QVERIFY(child<QRadioButton>(page, "exitDldRadioButton")->isChecked());
        // The language read from the file is stored but the running page keeps its language until
        // the next start.
        QVERIFY(gol.language->isChineseModel());  // takes effect at the next start
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::LANGUAGE), std::optional<int>(1));

        // A missing file gives -1 and leaves the settings as they were.
        QCOMPARE(page.openFromConfigFile(fx->path("missing.ini")), -1);
        QCOMPARE(page.settings().usb_vid, 0x1234);

        QVERIFY(page.saveToConfigFile(fx->path("saved.ini")));
        QFile saved(fx->path("saved.ini"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Saved in decimal, as read: 4660 again.
        QVERIFY(saved.readAll().contains("USB_VID=4660\n"));
        // A folder that does not exist makes saving fail.
        QVERIFY(!page.saveToConfigFile(fx->path("no/such/folder.ini")));
    }

    void openingRefusedOnlyWhileUpdating() {
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.checkAllowOpen());
        // A version read disables part of the page, yet opening a configuration is still allowed.
        page.setFaceEnable(FACE_MODE_GET_VERSION, false);  // a version read runs
        QVERIFY(page.checkAllowOpen());
        page.showRunState(FaceRunState::Updating, 0);
        // Only the updating state refuses opening a configuration.
        QVERIFY(!page.checkAllowOpen());
    }
};

// Creates the application and runs every private slot of the test class as a test function.
QTEST_MAIN(DfuFaceTest)
#include "dfu_face_test.moc"
