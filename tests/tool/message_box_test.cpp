// Message-box buttons in both languages: the style sheet that relabels the
// toolkit's generic captions, and the boxes of the main window, which carry
// the tool's own captions whatever captions the desktop's platform theme
// gives (GNOME's and its relatives' are "&OK", "&Cancel", ...).
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"

namespace {

// Presses the first button of the next modal box and hands back every caption.
void pressFirstButtonOfNextBox(QStringList* captions) {
    // The timer has no parent and deletes itself once it has handled a box. Ticks before the box
    // opens find no modal message box and return, which lets it be armed before the call that
    // opens the box blocks.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, captions] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopping first keeps a later tick from handling the same box again while the click
        // closes it.
        timer->stop();
        timer->deleteLater();
        // Captions are taken in the order buttons() returns them. The expected lists must match
        // that order, and the first of them is the one clicked.
        for (QAbstractButton* b : box->buttons())
            *captions << b->text();
        // The click ends the box's modal loop, so the blocked call that opened it returns that
        // button's answer.
        box->buttons().front()->click();
    });
    timer->start(5);
}

}  // namespace

// Every test runs in a temporary working folder, so any settings file the tool uses is that
// folder's. Each test that sets an application style sheet clears it again, so the next starts
// without one.
class MessageBoxTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString oldCwd;

private slots:
    void initTestCase() {
        // The old folder is kept so cleanupTestCase can return to it.
        oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));  // no settings file of the user's
    }

    void cleanupTestCase() { QDir::setCurrent(oldCwd); }

    // Under a desktop theme with its own captions the generic ones never
    // appear, so the style sheet alone cannot relabel them.
    void desktopThemeCaptions() {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        // The box is never shown and no sheet is set here, so this is the caption the box gives OK
        // by itself.
        const QString caption = box.button(QMessageBox::Ok)->text();
        qInfo("platform %s, theme caption of OK: %s", qPrintable(QGuiApplication::platformName()),
              qPrintable(caption));
        // The comparison runs only when that variable is set; elsewhere the test only logs the
        // caption.
        if (qEnvironmentVariableIsSet("KELTODFU_EXPECT_THEME_MNEMONIC"))
            QCOMPARE(caption, QStringLiteral("&OK"));
    }

    void mainWindowBoxCaptions_data() {
        // Each row gives a language number (0 for the Chinese rows, 1 for the English), a mode,
        // whether the sheet is set, and the captions in button order. Every case runs both with
        // and without the sheet, so the captions must not depend on the sheet.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("styleSheet");
        QTest::addColumn<QStringList>("captions");
        const QString ok = QString::fromUtf8(u8"确定");
        const QStringList yesNo{QString::fromUtf8(u8"是(Y)"), QString::fromUtf8(u8"否(N)")};
        const QStringList okCancel{ok, QString::fromUtf8(u8"取消")};
        for (bool sheet : {true, false}) {
            const char* s = sheet ? "with style sheet" : "without style sheet";
            QTest::addRow("Chinese OK, %s", s) << 0 << int(MSG_MODE_OK) << sheet << QStringList{ok};
            QTest::addRow("Chinese Yes/No, %s", s) << 0 << int(MSG_MODE_YES_NO) << sheet << yesNo;
            QTest::addRow("Chinese OK/Cancel, %s", s)
                << 0 << int(MSG_MODE_OK_CANCEL) << sheet << okCancel;
            QTest::addRow("English OK, %s", s)
                << 1 << int(MSG_MODE_OK) << sheet << QStringList{"OK"};
            QTest::addRow("English Yes/No, %s", s)
                << 1 << int(MSG_MODE_YES_NO) << sheet << QStringList{"Yes", "No"};
            QTest::addRow("English OK/Cancel, %s", s)
                << 1 << int(MSG_MODE_OK_CANCEL) << sheet << QStringList{"OK", "Cancel"};
        }
    }

    void mainWindowBoxCaptions() {
        QFETCH(int, language);
        QFETCH(int, mode);
        QFETCH(bool, styleSheet);
        QFETCH(QStringList, captions);
        // Settings are reset and the context made again, so every row starts from the same state.
        FaceConfig::resetDefaults();
        gol.init(qApp);
        gol.language->setModel(language);
        // An empty string removes any sheet, so rows without it check the window's own captions.
        qApp->setStyleSheet(styleSheet ? gol.language->getLanguageMegBoxType() : QString());
        MainDlg window;
        QStringList seen;
        // The watcher is armed before viewMessageBox, because that call blocks in the box's loop
        // until a button is pressed.
        pressFirstButtonOfNextBox(&seen);
        const bool answer = window.viewMessageBox(QStringLiteral("t"), mode, QMessageBox::Question,
                                                  QStringLiteral("q"));
        QCOMPARE(seen, captions);
        QVERIFY(answer);  // the first button is the accepting one in every mode
        qApp->setStyleSheet(QString());
    }

    void messageBoxLabels_data() {
        // Every standard button gets a Chinese and an English row, so the sheet's caption for each
        // one is checked in both languages.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("label");
        struct Row {
            QMessageBox::StandardButton button;
            const char* name;
            const char* cn;
            const char* en;
        };
        const Row rows[] = {
            {QMessageBox::Ok, "Ok", u8"确定", "OK"},
            {QMessageBox::Open, "Open", u8"打开", "Open"},
            {QMessageBox::Save, "Save", u8"保存", "Save"},
            {QMessageBox::Cancel, "Cancel", u8"取消", "Cancel"},
            {QMessageBox::Close, "Close", u8"关闭", "Close"},
            {QMessageBox::Discard, "Discard", u8"不保存", "Discard"},
            {QMessageBox::Apply, "Apply", u8"应用", "Apply"},
            {QMessageBox::Reset, "Reset", u8"重置", "Reset"},
            {QMessageBox::RestoreDefaults, "RestoreDefaults", u8"恢复默认", "Restore Defaults"},
            {QMessageBox::Help, "Help", u8"帮助", "Help"},
            {QMessageBox::SaveAll, "SaveAll", u8"保存全部", "Save All"},
            {QMessageBox::Yes, "Yes", u8"是(Y)", "Yes"},
            {QMessageBox::YesToAll, "YesToAll", u8"全部都是", "Yes to All"},
            {QMessageBox::No, "No", u8"否(N)", "No"},
            {QMessageBox::NoToAll, "NoToAll", u8"全部都不", "No to All"},
            {QMessageBox::Abort, "Abort", u8"终止", "Abort"},
            {QMessageBox::Retry, "Retry", u8"重试", "Retry"},
            {QMessageBox::Ignore, "Ignore", u8"忽略", "Ignore"},
        };
        for (const Row& r : rows) {
            QTest::addRow("%s Chinese", r.name) << 0 << int(r.button) << QString::fromUtf8(r.cn);
            QTest::addRow("%s English", r.name) << 1 << int(r.button) << QString::fromUtf8(r.en);
        }
    }

    void messageBoxLabels() {
        QFETCH(int, language);
        QFETCH(int, button);
        QFETCH(QString, label);
        // A standalone LanguageControl gives the sheet for that language without touching the
        // global context.
        LanguageControl lang(language);
        qApp->setStyleSheet(lang.getLanguageMegBoxType());
        QMessageBox box;
        box.setStandardButtons(QMessageBox::StandardButton(button));
        // Showing the box and serving events lets the sheet reach its buttons before their caption
        // is read.
        box.show();
        QApplication::processEvents();
        QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), label);
        box.close();
        qApp->setStyleSheet(QString());
    }

    // Buttons outside a message box keep their captions.
    void styleTouchesOnlyMessageBoxes() {
        // With the Chinese sheet set, a plain push button captioned "OK" must keep that caption.
        LanguageControl lang(LGM_CN);
        qApp->setStyleSheet(lang.getLanguageMegBoxType());
        QPushButton plain(QStringLiteral("OK"));
        plain.show();
        QApplication::processEvents();
        QCOMPARE(plain.text(), QStringLiteral("OK"));
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
