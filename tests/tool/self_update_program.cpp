// The tool as it is shipped, with two things a test needs: the update server
// and the signer's public key come from the command line, and every message
// box is answered with its accepting button after its text was printed.
// Usage: tool_self_update_program SERVER_BASE PUBLIC_KEY_HEX
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "gol.h"
#include "main_dlg.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    prepareToolkit();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tool_self_update_program SERVER_BASE PUBLIC_KEY_HEX\n");
        return 2;
    }
    gol.init(&app);
    gol.version->update_http_url =
        QString::fromLocal8Bit(argv[1]) +
        QStringLiteral("/software/version.php?api=1&name=KELTODFUToolP&ini=1");
    gol.version->update_key = QString::fromLatin1(argv[2]);

    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // UTF-8 on every system: a Windows code page cannot carry the texts.
        const QByteArray text = box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
        std::printf("BOX: %s\n", text.constData());
        std::fflush(stdout);
        QAbstractButton* accept = box->button(QMessageBox::Yes);
        if (!accept)
            accept = box->button(QMessageBox::Ok);
        if (accept)
            accept->click();
        else
            box->close();
    });
    answer.start(50);

    MainDlg window;
    window.show();
    return app.exec();
}
