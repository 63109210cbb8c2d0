// Renders the main window, the About dialog and a question box into PNG files,
// once in Chinese and once in English, without a display.
// Usage: tool_screenshots OUT_DIR   (run with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "about_dlg.h"
#include "gol.h"
#include "main_dlg.h"
#include "startup.h"

namespace {

bool save(QWidget& w, const QString& path) {
    w.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    prepareToolkit();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_screenshots OUT_DIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    gol.init(&app);
    FaceConfig::resetDefaults();  // the pictures never depend on a settings file lying around
    bool ok = true;
    for (int code : {int(LGM_CN), int(LGM_EN)}) {
        const QString lang = code == LGM_EN ? QStringLiteral("en") : QStringLiteral("cn");
        gol.language->setModel(code);
        app.setStyleSheet(gol.language->getLanguageMegBoxType());
        {
            MainDlg window;
            // Some text in the strip, to show its colours and the language.
            window.setStatusView(
                gol.str(QStringLiteral("SEE_ABORT_STR")) + ' ' + gol.version->tool_name, Qt::white);
            // Past the start timer, so the picture shows the finished window.
            QEventLoop loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            window.show();
            loop.exec();
            ok = save(window, out.filePath(QStringLiteral("main_%1.png").arg(lang))) && ok;

            AboutDlg about(&window);
            ok = save(about, out.filePath(QStringLiteral("about_%1.png").arg(lang))) && ok;

            QMessageBox box(QMessageBox::Question, gol.str(QStringLiteral("V_UPDATE_STR")),
                            QString(gol.str(QStringLiteral("V_UPDATE_ASK_STR")))
                                .replace(QStringLiteral("%s"), gol.version->getName(14000)),
                            QMessageBox::Yes | QMessageBox::No, &window);
            box.setWindowIcon(gol.icon->getIcon(ICON_LOGO));
            ok = save(box, out.filePath(QStringLiteral("question_%1.png").arg(lang))) && ok;
        }
    }
    return ok ? 0 : 1;
}
