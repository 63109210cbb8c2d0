// KELTODFUTool: prepares the toolkit, builds the context and the main window,
// and runs the event loop.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "console.h"
#include "gol.h"
#include "main_dlg.h"
#include "process_start.h"
#include "startup.h"
#include "version.h"

namespace {

const char* kUsage =
    "usage: KELTODFUTool [--version | --help]\n"
    "\n"
    "Opens the KELTO DFU Tool's window: firmware updates, device functions and\n"
    "standalone updaters for devices with a vendor HID interface. Scripts and\n"
    "production lines use the command line instead: keltodfu --help.\n"
    "\n"
    "  --version   print the tool's name and version, and exit\n"
    "  --help      print this text, and exit\n";

}  // namespace

int main(int argc, char* argv[]) {
    platform::prepareProcess();
    // Answered on the console before any window system is needed.
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 ||
                      std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        platform::useParentConsole();
        if (std::strcmp(argv[1], "--version") == 0) {
            const Version v;
            std::printf("%s %s\n", qPrintable(v.name), qPrintable(v.calcVersionStr()));
        } else {
            std::fputs(kUsage, stdout);
        }
        std::fflush(stdout);
        return 0;
    }
    prepareToolkit();
    QApplication app(argc, argv);
    gol.init(&app);
    MainDlg window;
    window.show();
    return app.exec();
}
