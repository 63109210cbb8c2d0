// The export button of the DFU page: an updater written on the function
// worker from the loaded image and the page's settings, and a refused export
// with its box and red line.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "page_fixture.h"
#include "updater_export.h"
#include "updater_file.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class DfuFaceExportTest : public QObject {
    Q_OBJECT
private slots:
    void exportWritesTheTemplateAndPayload_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        QTest::addRow("default") << "KELTODfu"
                                 << "KELTODfu";
        QTest::addRow("dotted title") << "Board.2"
                                      << "Board.2";
    }

    void exportWritesTheTemplateAndPayload() {
        QFETCH(QString, title);
        QFETCH(QString, file);
        PageFixture fx;
        DfuFaceDlg& page = fx.start();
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
        QVERIFY2(log.contains(file), qPrintable(log));
        QVERIFY2(log.trimmed().contains(QRegularExpression("\\(\\d+\\.\\d{3}s\\)$")),
                 qPrintable(log));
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
