// Renders the updater's dialog into PNG files, in Chinese and in English,
// without a display: idle, after a successful update of a simulated device,
// after a run refused for its settings, the question a close during an update
// asks, and a stop in the wait for a device that never comes back.
// Usage: updater_screenshots OUT_DIR   (run with QT_QPA_PLATFORM=offscreen)
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>

#include "image_writer.h"
#include "keltodfu_dlg.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "texts.h"

namespace {

bool save(QWidget& w, const QString& path) {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

void addDevice(const char* text) {
    SimDeviceDescription dev;
    std::string error;
    if (parseDeviceDescription(text, dev, error))
        simBus().addDevice(dev);
}

// Serves the dialog's events until `done` holds or 60 s have passed.
template <typename Done>
bool serveUntil(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The question a close during an update asks, saved and answered "No".
bool saveClosingQuestion(CCKeltoDfuDlg& dlg, const QString& path) {
    bool ok = false;
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ok = save(*box, path);
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::NoRole)
                b->click();
        }
    });
    dlg.close();
    return ok && dlg.isVisible();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: updater_screenshots OUT_DIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    QTemporaryDir locks;  // interface locks of this run only
    qputenv("XDG_RUNTIME_DIR", locks.path().toLocal8Bit());

    Bytes body(48 * 1024);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 29 + 7);
    ImageLayout s;
    s.major = 2;
    s.minor = 1;
    s.revision = 7;
    s.build = 1024;
    s.load_addr = 0x8000;

    bool ok = true;
    for (int lang : {0, 1}) {
        simBus().reset();
        addDevice("serial=A1B2C3");

        setLanguage(lang);
        updater_file::Loaded u;
        u.title = lang == 0 ? "键盘固件升级" : "Keyboard firmware updater";
        u.settings = {0x046D, 0xC077, lang, 256, 0, "&MI_02"};
        u.image.setAndCheckProgramDatas(buildImage(body, s));
        const QString tag = lang == 0 ? QStringLiteral("cn") : QStringLiteral("en");

        CCKeltoDfuDlg dlg(u);
        dlg.show();
        ok = save(dlg, out.filePath(QStringLiteral("updater_idle_%1.png").arg(tag))) && ok;
        dlg.startButton()->click();
        serveUntil([&] { return !dlg.updateRunning(); });
        ok = save(dlg, out.filePath(QStringLiteral("updater_done_%1.png").arg(tag))) && ok;

        {
            // Settings the update refuses: the reason and the result.
            updater_file::Loaded refused = u;
            refused.settings.trans_wait = -5;
            CCKeltoDfuDlg r(refused);
            r.show();
            r.startButton()->click();
            serveUntil([&] { return !r.updateRunning(); });
            ok = save(r, out.filePath(QStringLiteral("updater_refused_%1.png").arg(tag))) && ok;
        }
        {
            // The close asks while an update runs; then the stop, in the
            // wait for a device that never comes back.
            simBus().reset();
            addDevice("serial=A1B2C3,restart=never");
            CCKeltoDfuDlg w(u);
            w.show();
            w.startButton()->click();
            ok = saveClosingQuestion(
                     w, out.filePath(QStringLiteral("updater_close_question_%1.png").arg(tag))) &&
                 ok;
            const QString wait = QString::fromUtf8(getText(TXT_WAIT_INIT).c_str());
            ok = serveUntil([&] { return w.logView()->toPlainText().contains(wait); }) && ok;
            QElapsedTimer settle;
            settle.start();
            serveUntil([&] { return settle.elapsed() > 300; });
            w.startButton()->click();
            ok = !w.updateRunning() && ok;
            ok =
                save(w, out.filePath(QStringLiteral("updater_stopped_wait_%1.png").arg(tag))) && ok;
        }
    }
    simBus().reset();
    return ok ? 0 : 1;
}
