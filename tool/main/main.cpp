// KELTODFUTool: prepares the toolkit, builds the context and the main window,
// and runs the event loop.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "gol.h"
#include "main_dlg.h"
#include "process_start.h"
#include "startup.h"
#include "version.h"

int main(int argc, char* argv[]) {
    platform::prepareProcess();
    // Answered before any window system is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const Version v;
        std::printf("%s %s\n", qPrintable(v.name), qPrintable(v.calcVersionStr()));
        return 0;
    }
    prepareToolkit();
    QApplication app(argc, argv);
    gol.init(&app);
    MainDlg window;
    window.show();
    return app.exec();
}
