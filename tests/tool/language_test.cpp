// The text tables, lookups by language and the message-box button labels.
// Runs without the window system: the library links Qt Core alone.
#include <QSet>
#include <QtTest>

#include "language_control.h"
#include "text_ids.h"
#include "text_table.h"

// Checks the text tables through LanguageControl's static lookups and through instances set to a
// language.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // Every entry must have an identifier used once and non-empty text in both languages.
    void tablesHoldTheSameCompleteIdentifiers() {
        QSet<QString> ids;
        for (const auto& e : textTable()) {
            // Identifiers are Latin-1 C strings, converted so they can be looked up and kept in
            // the set.
            QString id = QString::fromLatin1(e.id);
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            QVERIFY2(!LanguageControl::getChineseStr(id).isEmpty(), e.id);
            QVERIFY2(!LanguageControl::getEnglishStr(id).isEmpty(), e.id);
        }
        // The total is pinned, so adding or removing a text means changing this count too.
        QCOMPARE(ids.size(), 178);
    }

    void exactTexts_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // Each row is named after its identifier; the Chinese text is decoded as UTF-8 from the u8
        // literals.
        auto row = [](const char* id, const char* cn, const char* en) {
            // The name goes through "%s", so an identifier containing a percent sign is never read
            // as a format.
            QTest::addRow("%s", id)
                << QString::fromLatin1(id) << QString::fromUtf8(cn) << QString::fromUtf8(en);
        };
        row(txt::OPEN_FAIL_STR, u8"打开失败！", "Opening failed!");
        row(txt::CURRENT_VERSION_STR, u8"当前版本：", "Current version: ");
        row(txt::CHECK_UPDATE_FAIL_STR, u8"检测版本更新失败!", "Failed to detect version update!");
        row(txt::DFU_HASH_VALUE_STR, u8"哈希值: ", "Hash: ");
        row(txt::DFU_PG_PAD1_STR, u8"PAD：", "PAD: ");
        row(txt::DFU_PG_PROTECT_TLV_SIZE_STR, u8"保护 TLV 大小：", "Protected TLV Size: ");
        row(txt::USB_OPEN_FAIL_STR, u8"打开失败，USB 设备被占用或不存在。",
            "The USB device is occupied or does not exist.");
        row(txt::DUF_PROGRAM_LOSE_STR, u8"程序原始文件已经不存在，是否要使用已载入的缓存程序？",
            "The original program file no longer exists. Do you want to use the loaded cache "
            "program?");
        // Says plainly that an update runs, and until when opening waits.
        row(txt::BUSY_NO_ALLOW_STR, u8"正在升级设备：升级结束后才能打开配置文件。",
            "A device update is running: a configuration can be opened once it has ended.");
        row(txt::DFU_CRC_MISMATCH_STR, u8"设备的 CRC-32 与固件的不一致",
            "The device's CRC-32 differs from the image's");
        row(txt::CHECK_FAIL_NO_SERVER_STR, u8"本程序构建时没有配置更新服务器。",
            "No update server is configured in this build of the tool.");
        row(txt::WAIT_DEV_RESTART_STR, u8"等待设备初始化 ...",
            "Wait for device initialization ...");
        row(txt::DFU_OUTPUT_EXE_FAIL_STR, u8"生成失败!", "Generation failure!");
        row(txt::DEL_OLD_V_ASK_STR, u8"版本更新成功\n是否要删除老版本？",
            "Version update succeeded\nDo you want to delete the old version?");
        // The %s stays in the table text and is filled by the caller, as formatStringTakesName
        // does.
        row(txt::V_UPDATE_ASK_STR, u8"发现新版本 \"%s\"\n是否要更新？",
            "A new version \"%s\" is found\nDo you want to update?");
        row(txt::USB_SETTING_STR, u8"USB 设置", "USB Setting");
        // The updater asks the same before a close ends an update.
        row(txt::CLOSE_WHILE_UPDATING_STR, u8"正在升级：停止升级并关闭窗口？",
            "An update is running: stop it and close?");
    }

    void exactTexts() {
        QFETCH(QString, id);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(LanguageControl::getChineseStr(id), chinese);
        QCOMPARE(LanguageControl::getEnglishStr(id), english);
    }

    // current is the language given to the constructor, and code is the one passed to getStr,
    // where -1 means use the current one. Both an unknown code and an unknown current language are
    // expected to give Chinese.
    void getStrPicksTable_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("english");
        QTest::addRow("English asked, Chinese current") << 0 << 1 << true;
        QTest::addRow("Chinese asked, English current") << 1 << 0 << false;
        QTest::addRow("unknown code gives Chinese") << 1 << 2 << false;
        QTest::addRow("current English") << 1 << -1 << true;
        QTest::addRow("current Chinese") << 0 << -1 << false;
        QTest::addRow("current code unknown") << 7 << -1 << false;
    }

    // Every row asks for the same text, so only the choice of table differs between rows.
    void getStrPicksTable() {
        QFETCH(int, current);
        QFETCH(int, code);
        QFETCH(bool, english);
        LanguageControl lang(current);
        QCOMPARE(lang.getStr(txt::SEE_ABORT_STR, code),
                 english ? QStringLiteral("About") : QString::fromUtf8(u8"关于"));
    }

    // An unknown identifier gives an empty string from both the instance and the static lookup,
    // not the identifier itself.
    void unknownIdentifierIsEmpty() {
        LanguageControl lang(LGM_EN);
        QVERIFY(lang.getStr(QStringLiteral("NO_SUCH_STR")).isEmpty());
        QVERIFY(LanguageControl::getChineseStr(QStringLiteral("NO_SUCH_STR")).isEmpty());
    }

    // A default-constructed control is Chinese. setModel returns true only when the language
    // actually changes, so setting the current one again returns false.
    void setModelReportsChange() {
        LanguageControl lang;
        QVERIFY(lang.isChineseModel());
        QVERIFY(!lang.setModel(LGM_CN));
        QVERIFY(lang.setModel(LGM_EN));
        QVERIFY(lang.isEnglishModel());
        QCOMPARE(lang.getModel(), 1);
        QVERIFY(!lang.setModel(LGM_EN));
    }

    // The table text is passed to asprintf as UTF-8, and the argument is substituted for %s.
    void formatStringTakesName() {
        QString text = LanguageControl::getEnglishStr(txt::V_UPDATE_ASK_STR);
        QString filled = QString::asprintf(text.toUtf8().constData(), "KELTODFUTool_V0.0.014");
        QCOMPARE(filled,
                 QStringLiteral(
                     "A new version \"KELTODFUTool_V0.0.014\" is found\nDo you want to update?"));
    }

    // caption is the standard button text, with & marking a mnemonic; label is the expected
    // localised text. The English labels drop the ampersand.
    void buttonLabels_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::addRow("OK Chinese") << 0 << "OK" << QString::fromUtf8(u8"确定");
        QTest::addRow("Yes Chinese") << 0 << "&Yes" << QString::fromUtf8(u8"是(Y)");
        QTest::addRow("No English") << 1 << "&No"
                                    << "No";
        QTest::addRow("Cancel English") << 1 << "Cancel"
                                        << "Cancel";
        QTest::addRow("No to All English") << 1 << "N&o to All"
                                           << "No to All";
        // "&OK" is not a caption in the table, so it gives a null string: captions must match
        // exactly.
        QTest::addRow("theme caption unknown") << 0 << "&OK" << QString();
    }

    void buttonLabels() {
        QFETCH(int, language);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QCOMPARE(LanguageControl(language).getButtonLabel(caption), label);
    }
};

QTEST_GUILESS_MAIN(LanguageTest)
#include "language_test.moc"
