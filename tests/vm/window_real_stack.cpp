// The tool's DFU page (and, where the build has it, the updater's Qt window:
// updater_window_real_stack.cpp) updating the one matching device on the
// system's own HID stack, each started by a click as a user starts it. The
// exported updater file and the image file come from the command line:
//   vm_window_tests [--gtest_filter=...] --updater FILE --image FILE
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <cstdio>

#include "dfu_face_dlg.h"
#include "face_config.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "real_stack_window.h"
#include "text_ids.h"

namespace real_stack {
QString updater_path;
QString image_path;
}  // namespace real_stack

using namespace real_stack;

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
