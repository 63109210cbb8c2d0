// KELTODFUTool: prepares the toolkit, builds the context and the main window,
// and runs the event loop.
#include <QApplication>

#include "gol.h"
#include "main_dlg.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    prepareToolkit();
    QApplication app(argc, argv);
    gol.init(&app);
    MainDlg window;
    window.show();
    return app.exec();
}
