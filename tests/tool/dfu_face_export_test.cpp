// The export button of the DFU page: an updater written on the function
// worker from the loaded image and the page's settings, and a refused export
// with its box and red line.
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>

#include "config_keys.h"
#include "core_path.h"
#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "face_config.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "page_fixture.h"
#include "text_ids.h"
#include "updater_export.h"
#include "updater_file.h"

namespace {

// The export's default target is the system the tool runs on.
#ifdef _WIN32
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif


QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every file below `root`, with its size, as paths relative to it.
QStringList filesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << QDir(root).relativeFilePath(it.filePath()) + ' ' +
                     QString::number(it.fileInfo().size());
    }
    files.sort();
    return files;
}

}  // namespace

class DfuFaceExportTest : public QObject {
    Q_OBJECT
private slots:
    void exportWritesTheTemplateAndPayload_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        QTest::addRow("default") << "KELTODfu"
                                 << QString("KELTODfu") + kExe;
        QTest::addRow("dotted title") << "Board.2"
                                      << QString("Board.2") + kExe;
    }

    void exportWritesTheTemplateAndPayload() {
        QFETCH(QString, title);
        QFETCH(QString, file);
        PageFixture fx;
        DfuFaceDlg& page = fx.start();
        QStringList shown;  // filled on the worker, read once it ended
        page.show_in_folder = [&shown](const QString& path) { shown << path; };
        QVERIFY(page.loadProgramFile(fx.writeImage("fw.img", 1536), false));
        page.findChild<QLineEdit*>("outExeTitleLineEdit")->setText(title);
        QCOMPARE(page.settings().out_exe_title, title);

        QTest::mouseClick(page.findChild<QPushButton*>("outputDfuExeBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page.workerBusy(), 10000);
        QTRY_VERIFY(page.findChild<QPushButton*>("outputDfuExeBt")->isEnabled());

        const QString templatePath = QString::fromStdString(updater_export::findTemplate());
        const QByteArray bare = readAll(templatePath);
        QVERIFY2(!bare.isEmpty(), qPrintable(templatePath));
        const QString out = fx.path(file);
        const QByteArray written = readAll(out);
        QVERIFY2(written.startsWith(bare), qPrintable(out));
        updater_file::Loaded loaded;
        std::string why;
        QVERIFY2(updater_file::loadPayload(out.toStdString(), loaded, &why), why.c_str());
        QCOMPARE(QString::fromStdString(loaded.title), title);
        QCOMPARE(written.size(),
                 bare.size() + 128 + 1536 + 13 + page.settings().usb_filter.toUtf8().size() + 12);

        const QString log = page.findChild<QPlainTextEdit*>("plainTextEdit")->toPlainText();
        // The export line shows the target with the system's separators.
        QVERIFY2(log.contains(QStringLiteral(": => ") + QDir::toNativeSeparators(out) + '\n'),
                 qPrintable(log));
        const QStringList lines = log.trimmed().split('\n');
        QVERIFY2(lines.size() >= 2 &&
                     lines[lines.size() - 2].contains(QRegularExpression("\\(\\d+\\.\\d{3}s\\)$")),
                 qPrintable(log));
        QCOMPARE(shown, QStringList{out});
    }

    // On a Chinese system the user's Desktop and Documents folders hold
    // Chinese characters and spaces. From such a folder the image loads and
    // reloads, the updater is written there under a Chinese title, and a
    // configuration file is saved there and read back: no code page stands
    // between the window and the files.
    void chineseFolderLoadsExportsAndSaves() {
        PageFixture fx;
        const QString folder = fx.path(QStringLiteral("固件 文件"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir::setCurrent(folder));
        const QString image = fx.writeImage(QStringLiteral("固件 文件/fw 1.2.3.bin"), 1536);
        gol.face_cfg->setIntCfg(cfg::DFU_EXE_OUT_MODE, 0);
        DfuFaceDlg& page = fx.start();
        page.show_in_folder = [](const QString&) {};
        QVERIFY(page.loadProgramFile(image, false));
        QVERIFY(page.reloadProgramFile());
        QCOMPARE(page.settings().program_path, QStringLiteral("fw 1.2.3.bin"));

        const QString title = QStringLiteral("固件 更新");
        page.findChild<QLineEdit*>("outExeTitleLineEdit")->setText(title);
        QTest::mouseClick(page.findChild<QPushButton*>("outputDfuExeBt"), Qt::LeftButton);
        QVERIFY(waitForWorker(page, 10000));
        const QString out = QDir(folder).filePath(title + kExe);
        updater_file::Loaded loaded;
        std::string why;
        QVERIFY2(updater_file::loadPayload(corePath(out), loaded, &why),
                 qPrintable(out + ": " + QString::fromStdString(why)));
        QCOMPARE(qtPath(loaded.title), title);
        QCOMPARE(loaded.image.file_datas_size, size_t(1536));

        const QString ini = QDir(folder).filePath(QStringLiteral("设置 一.ini"));
        QVERIFY(page.saveToConfigFile(ini));
        page.findChild<QLineEdit*>("outExeTitleLineEdit")->setText(QStringLiteral("other"));
        QCOMPARE(page.openFromConfigFile(ini), 1);
        QCOMPARE(page.settings().out_exe_title, title);
        QCOMPARE(page.settings().program_path, QStringLiteral("fw 1.2.3.bin"));
    }

    // An export under the default name goes where the tool lives, not where
    // it was started (the menu starts it in the home folder): beside a
    // program folder the user unpacked, else into the working folder. The
    // log names the file in full, the file manager is shown it, and the
    // log's link below the result shows its folder again.
    void defaultNameGoesWhereTheToolLives_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("selfMode");
        QTest::addColumn<int>("package");
        QTest::addColumn<QString>("folder");  // below the fixture's folder
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("link");
        const QString cnOk = QString::fromUtf8(u8"成功"),
                      cnLink = QString::fromUtf8(u8"打开所在文件夹");
        QTest::addRow("program folder, Chinese")
            << int(LGM_CN) << 2 << 0 << "tools" << cnOk << cnLink;
        QTest::addRow("program folder, English") << int(LGM_EN) << 2 << 0 << "tools"
                                                 << "Success"
                                                 << "Open the folder";
        QTest::addRow("system package's folder") << int(LGM_EN) << 2 << 1 << "home/sub"
                                                 << "Success"
                                                 << "Open the folder";
        QTest::addRow("development run") << int(LGM_CN) << 0 << 0 << "home/sub" << cnOk << cnLink;
    }

    void defaultNameGoesWhereTheToolLives() {
        QFETCH(int, language);
        QFETCH(int, selfMode);
        QFETCH(int, package);
        QFETCH(QString, folder);
        QFETCH(QString, success);
        QFETCH(QString, link);
        PageFixture fx;
        gol.language->setModel(language);
        const QString root = fx.path(QString());
        QVERIFY(QDir(root).mkpath(QStringLiteral("tools/KELTODFUTool_V0.0.014")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("home/sub")));
        const QString image = fx.writeImage("fw.img", 700);
        QVERIFY(QDir::setCurrent(fx.path(QStringLiteral("home/sub"))));
        DfuFaceDlg& page = fx.start();
        page.self_mode = selfMode;
        page.package_installed = package;
        page.program_dir = fx.path(QStringLiteral("tools/KELTODFUTool_V0.0.014"));
        QStringList shown;  // filled on the worker, read once it ended
        page.show_in_folder = [&shown](const QString& path) { shown << path; };
        QVERIFY(page.loadProgramFile(image, false));
        fx.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));

        clickPageButton(page, "outputDfuExeBt");
        QVERIFY(waitForWorker(page, 10000));
        const QString written = QDir(fx.path(folder)).filePath(QStringLiteral("KELTODfu") + kExe);
        QVERIFY2(QFile::exists(written), qPrintable(written));
        QStringList exported;
        for (const QString& f : filesBelow(root))
            if (f.contains(QStringLiteral("KELTODfu")))
                exported << f.section(' ', 0, 0);
        QCOMPARE(exported, QStringList{QDir(root).relativeFilePath(written)});
        QCOMPARE(shown, QStringList{written});

        const QStringList log = logLines(page.logView());
        QVERIFY2(log.size() >= 5, qPrintable(log.join('\n')));
        QCOMPARE(log[log.size() - 3], QStringLiteral(": => ") + QDir::toNativeSeparators(written) +
                                          QStringLiteral(" @000000"));
        QCOMPARE(log[log.size() - 2],
                 QStringLiteral(": => ") + success + QStringLiteral(" (t) @00c800"));
        QVERIFY2(log.last().startsWith(QStringLiteral(": = => ") + link), qPrintable(log.last()));

        // A click on the link, as a user makes it.
        QPlainTextEdit* view = page.logView();
        QTextCursor at = view->document()->find(link);
        QVERIFY(!at.isNull());
        at.setPosition(at.selectionStart() + 2);
        const QPoint onLink = view->cursorRect(at).center();
        QCOMPARE(view->anchorAt(onLink), QUrl::fromLocalFile(written).toString());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
        QCOMPARE(shown, (QStringList{written, written}));
        // Elsewhere in the log a click opens nothing, nor does a selection
        // that ends on the link.
        at.setPosition(view->document()->find(success).selectionStart() + 1);
        const QPoint offLink = view->cursorRect(at).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, offLink);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, offLink);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
        QCOMPARE(shown.size(), 2);
    }

    // A title read from a settings or configuration file is a file name as a
    // typed one is: one that would name a file elsewhere is refused with its
    // reason, and nothing is written anywhere.
    void loadedTitleNeverNamesAnotherFolder_data() {
        QTest::addColumn<QString>("title");        // ROOT: the folder above the export folder
        QTest::addColumn<bool>("fromConfigFile");  // else from the settings at start
        QTest::addRow("up one folder") << "../victim" << true;
        QTest::addRow("down and up twice") << "sub/../../victim" << true;
        QTest::addRow("absolute") << "ROOT/victim" << true;
        QTest::addRow("home file") << "../home/.bashrc" << true;
        QTest::addRow("Windows separators") << "..\\victim" << true;
        QTest::addRow("at start") << "../victim" << false;
        QTest::addRow("absolute at start") << "ROOT/victim" << false;
    }

    void loadedTitleNeverNamesAnotherFolder() {
        QFETCH(QString, title);
        QFETCH(bool, fromConfigFile);
        PageFixture fx;
        gol.language->setModel(LGM_EN);
        const QString root = fx.path(QString());
        title.replace(QStringLiteral("ROOT"), root);
        // The export folder is the working folder; its parent is watched too.
        QVERIFY(QDir(root).mkpath(QStringLiteral("export/sub")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("home")));
        QVERIFY(QDir::setCurrent(fx.path(QStringLiteral("export"))));
        const QString image = fx.writeImage("fw.img", 700);
        gol.face_cfg->setIntCfg(cfg::DFU_EXE_OUT_MODE, 0);
        if (!fromConfigFile)
            gol.face_cfg->setStrCfg(cfg::DFU_OUT_EXE_TITLE, title);
        DfuFaceDlg& page = fx.start();
        QVERIFY(page.loadProgramFile(image, false));
        if (fromConfigFile) {
            const QString ini = fx.path(QStringLiteral("hostile.ini"));
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("DFU_EXE_OUT_MODE=0\nDFU_OUT_EXE_TITLE=" + title.toUtf8() + "\n");
            f.close();
            QCOMPARE(page.openFromConfigFile(ini), 1);
        }
        QCOMPARE(page.settings().out_exe_title, title);
        const QStringList before = filesBelow(root);

        QTest::mouseClick(page.findChild<QPushButton*>("outputDfuExeBt"), Qt::LeftButton);
        const bool started = page.workerBusy();
        QVERIFY(waitForWorker(page, 10000));
        QCOMPARE(filesBelow(root), before);
        QVERIFY(!QFile::exists(fx.path(QStringLiteral("victim"))));
        QVERIFY(!started);  // refused before any worker starts
        const QString log = page.logView()->toPlainText();
        QVERIFY2(log.contains(
                     QStringLiteral("The export title \"%1\" cannot be a file name").arg(title)),
                 qPrintable(log));
        QCOMPARE(logColourOf(page.logView(), QStringLiteral("The export title")),
                 QColor(200, 0, 0));
        QVERIFY(page.findChild<QPushButton*>("outputDfuExeBt")->isEnabled());
        // The same title typed loses its separators.
        auto* field = page.findChild<QLineEdit*>("outExeTitleLineEdit");
        QCOMPARE(field->text(), title);  // shown as loaded
        field->clear();
        field->setText(title);
        QVERIFY(!page.settings().out_exe_title.contains('/'));
        QVERIFY(!page.settings().out_exe_title.contains('\\'));
    }

    // The target list offers only the systems whose updater template lies
    // beside the tool (or in the working folder's res/file): another is
    // disabled and its tooltip says which file is missing, in the window's
    // language. A template put there while the tool runs is offered when the
    // list opens. An export for a stored target without its template fails
    // with the reason in the window's language.
    void targetListOffersOnlyTemplatesThere_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("present");  // "linux", "windows"
        QTest::addRow("Windows missing, Chinese") << int(LGM_CN) << QStringList{"linux"};
        QTest::addRow("Windows missing, English") << int(LGM_EN) << QStringList{"linux"};
        QTest::addRow("both there") << int(LGM_EN) << QStringList{"linux", "windows"};
        QTest::addRow("Linux missing, Chinese") << int(LGM_CN) << QStringList{"windows"};
        QTest::addRow("none there, English") << int(LGM_EN) << QStringList{};
    }

    void targetListOffersOnlyTemplatesThere() {
        QFETCH(int, language);
        QFETCH(QStringList, present);
        PageFixture fx;
        gol.language->setModel(language);
        gol.face_cfg->setStrCfg(cfg::DFU_OUT_EXE_TARGET, QStringLiteral("linux"));
        DfuFaceDlg& page = fx.startShown(language);
        page.show_in_folder = [](const QString&) {};
        QVERIFY(page.loadProgramFile(fx.writeImage("fw.img", 700), false));
        QTemporaryDir beside;
        page.template_dir = beside.path();
        QVERIFY(QDir(beside.path()).mkpath(QStringLiteral("res/file")));
        using updater_export::Target;
        auto templateOf = [&](Target t) {
            return QDir(beside.path())
                .filePath(QString::fromStdString(updater_export::templateRelativePath(t)));
        };
        // Only their presence counts for the list.
        if (present.contains("linux"))
            QVERIFY(writeBytes(templateOf(Target::Linux),
                               "\x7f"
                               "ELF"));
        if (present.contains("windows"))
            QVERIFY(writeBytes(templateOf(Target::Windows), "MZ"));

        // Opening the list looks again.
        QComboBox* box = page.exportTargetBox();
        box->showPopup();
        box->hidePopup();
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        QVERIFY(model);
        QCOMPARE(box->count(), 2);
        for (int i = 0; i < box->count(); ++i) {
            const auto t = Target(box->itemData(i).toInt());
            const bool there = present.contains(QString::fromLatin1(updater_export::targetName(t)));
            const QString why = there
                                    ? QString()
                                    : gol.str(txt::EXPORT_NO_TEMPLATE_STR)
                                          .arg(QString::fromLatin1(updater_export::targetTitle(t)),
                                               QDir::toNativeSeparators(templateOf(t)));
            QCOMPARE(model->item(i)->isEnabled(), there);
            QCOMPARE(model->item(i)->toolTip(), why);
            if (i == box->currentIndex())
                QCOMPARE(box->toolTip(), why);  // the stored choice stays, and says why
        }
        QCOMPARE(box->currentText(), QStringLiteral("Linux"));
        if (present.contains("linux"))
            return;

        // The stored target's template is missing: the export says so in the
        // window's language, in its box and its log.
        QString boxText;
        answerNextBox(QMessageBox::Ok, nullptr, &boxText);
        clickPageButton(page, "outputDfuExeBt");
        QVERIFY(waitForWorker(page, 10000));
        const QString reason = gol.str(txt::EXPORT_TEMPLATE_UNREADABLE_STR)
                                   .arg(QDir::toNativeSeparators(templateOf(Target::Linux)));
        QTRY_COMPARE(boxText, gol.str(txt::DFU_OUTPUT_EXE_FAIL_STR) + '|' + reason);
        const QString log = page.logView()->toPlainText();
        QVERIFY2(log.contains(reason), qPrintable(log));
        QVERIFY(!QFile::exists(fx.path(QStringLiteral("KELTODfu"))));
    }

    void refusedTitleShowsTheBoxAndARedLine() {
        PageFixture fx;
        DfuFaceDlg& page = fx.start();
        QVERIFY(page.loadProgramFile(fx.writeImage("fw.img", 300), false));
        // GB2312 cannot hold this character; the title field lets it through.
        page.findChild<QLineEdit*>("outExeTitleLineEdit")
            ->setText(QString::fromUtf8("\xF0\x9F\x98\x80"));
        QCOMPARE(page.settings().out_exe_title, QString::fromUtf8("\xF0\x9F\x98\x80"));
        QString text;
        answerNextBox(QMessageBox::Ok, nullptr, &text);
        QTest::mouseClick(page.findChild<QPushButton*>("outputDfuExeBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page.workerBusy(), 10000);
        QTRY_VERIFY(!text.isEmpty());
        const QString html = page.findChild<QPlainTextEdit*>("plainTextEdit")->document()->toHtml();
        QVERIFY2(html.contains("#c80000"), qPrintable(html));
        QTRY_VERIFY(page.findChild<QPushButton*>("outputDfuExeBt")->isEnabled());
    }
};

QTEST_MAIN(DfuFaceExportTest)
#include "dfu_face_export_test.moc"
