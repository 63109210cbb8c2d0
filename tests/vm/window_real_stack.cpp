// The updater's window and the tool's DFU page updating the one matching
// device on the system's own HID stack, each started by a click as a user
// starts it. Offscreen; the exported updater file and the image file come
// from the command line:
//   vm_window_tests [--gtest_filter=...] --updater FILE --image FILE
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <functional>

#include "dfu_face_dlg.h"
#include "face_config.h"
#include "gol.h"
#include "keltodfu_dlg.h"
#include "language_control.h"
#include "main_dlg.h"
#include "payload_startup.h"
#include "qt_text.h"
#include "text_ids.h"

namespace {

QString updater_path;
QString image_path;

// A restart on a real bus and a slow VM: generous, yet a hung run ends the test.
constexpr int kRunTimeoutMs = 120000;

// Serves the window's events until `done`; false after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The log shows `text` as a numbered step of its own, as a run's result is.
bool hasStepLine(const QString& log, const QString& text) {
    const QRegularExpression line(QStringLiteral("^\\d+\\.") + QRegularExpression::escape(text) +
                                      QStringLiteral("$"),
                                  QRegularExpression::MultilineOption);
    return line.match(log).hasMatch();
}

void printLogOnFailure(const QString& log) {
    if (testing::Test::HasFailure())
        std::printf("The window's log:\n%s\n", qPrintable(log));
}

QString itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items.join(QStringLiteral(" | "));
}

}  // namespace

// The exported updater as the KELTODfu program starts from its own file.
TEST(RealStack, UpdaterWindowUpdatesTheDevice) {
    ASSERT_FALSE(updater_path.isEmpty()) << "no --updater FILE given";
    updater_file::Loaded loaded;
    ASSERT_TRUE(readUpdaterPayload(updater_path.toStdString(), loaded))
        << "payload refused: " << qPrintable(updater_path);
    CCKeltoDfuDlg dlg(loaded);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_EQ(dlg.deviceList()->count(), 1) << qPrintable(itemsOf(dlg.deviceList()));

    QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
    ASSERT_TRUE(dlg.updateRunning());
    if (!waitFor([&] { return !dlg.updateRunning(); }, kRunTimeoutMs)) {
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);  // the stop, before the window goes
        FAIL() << "still updating after " << kRunTimeoutMs << " ms:\n"
               << qPrintable(dlg.logView()->toPlainText());
    }
    const QString log = dlg.logView()->toPlainText();
    EXPECT_TRUE(hasStepLine(log, qtText(TXT_UPGRADE_SUCCESS)));
    EXPECT_FALSE(log.contains(qtText(TXT_UPGRADE_FAIL)));
    EXPECT_EQ(dlg.progressPercent(), 100);
    EXPECT_EQ(dlg.startButton()->text().toStdString(), getText(TXT_START_UPGRADE));
    EXPECT_TRUE(dlg.versionButton()->isEnabled());
    printLogOnFailure(log);
}

// The tool's main window with default settings, in a working folder of its
// own (no settings file of the user's), in English.
TEST(RealStack, ToolPageUpdatesTheDevice) {
    ASSERT_FALSE(image_path.isEmpty()) << "no --image FILE given";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    struct Cwd {
        const QString old = QDir::currentPath();
        ~Cwd() { QDir::setCurrent(old); }
    } cwd;
    QDir::setCurrent(work.path());
    FaceConfig::resetDefaults();
    gol.init(qApp);
    gol.language->setModel(LGM_EN);
    {  // the window goes before the working folder
        MainDlg window;
        DfuFaceDlg& page = *window.dfuFace();
        page.initFaceView();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(page.loadProgramFile(image_path, false)) << qPrintable(image_path);
        auto* devices = page.findChild<QComboBox*>(QStringLiteral("usbDeviceCBox"));
        ASSERT_TRUE(devices);
        ASSERT_EQ(devices->count(), 1) << qPrintable(itemsOf(devices));
        ASSERT_EQ(devices->currentIndex(), 0);

        QTest::mouseClick(page.startUpdateBt(), Qt::LeftButton);
        ASSERT_EQ(page.runState(), FaceRunState::Updating)
            << qPrintable(page.logView()->toPlainText());
        if (!waitFor([&] { return !page.workerBusy(); }, kRunTimeoutMs)) {
            // Stopped as the window's close stops it: the worker must not outlive the page.
            page.stopAndWaitForWorkers(30000);
            FAIL() << "still updating after " << kRunTimeoutMs << " ms:\n"
                   << qPrintable(page.logView()->toPlainText());
        }
        QTest::qWait(50);  // what the worker posted last is shown
        const QString log = page.logView()->toPlainText();
        EXPECT_EQ(page.updateStatus(), 1);
        EXPECT_EQ(page.updateRetLabel()->text().toStdString(),
                  gol.str(txt::DFU_UPDATE_SUCCESS_STR).toStdString());
        EXPECT_TRUE(hasStepLine(log, gol.str(txt::DFU_UPDATE_SUCCESS_STR)));
        EXPECT_EQ(page.progressBar()->value(), 100);
        EXPECT_EQ(devices->count(), 1) << qPrintable(itemsOf(devices));
        printLogOnFailure(log);
    }
}

// Paths are taken as absolute: the tool's case changes the working folder.
int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == QLatin1String("--updater") && has_value) {
            updater_path = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == QLatin1String("--image") && has_value) {
            image_path = QFileInfo(args[++i]).absoluteFilePath();
        } else {
            std::fprintf(stderr,
                         "usage: vm_window_tests [GTEST_OPTION]... --updater FILE --image FILE\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
