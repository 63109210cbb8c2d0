// Renders the updater's dialog into PNG files, in Chinese and in English,
// idle and after a successful update of a simulated device, without a display.
// Usage: updater_screenshots OUT_DIR   (run with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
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
        SimDeviceDescription dev;
        std::string error;
        parseDeviceDescription("serial=A1B2C3", dev, error);
        simBus().addDevice(dev);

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
        QElapsedTimer t;
        t.start();
        while (dlg.updateRunning() && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok = save(dlg, out.filePath(QStringLiteral("updater_done_%1.png").arg(tag))) && ok;
    }
    simBus().reset();
    return ok ? 0 : 1;
}
