// The exported updater's Qt window updating the one matching device on the
// system's own HID stack, started by a click as a user starts it (Linux: the
// Windows updater's own window is driven from outside instead).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "keltodfu_dlg.h"
#include "payload_startup.h"
#include "qt_text.h"
#include "real_stack_window.h"

using namespace real_stack;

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
