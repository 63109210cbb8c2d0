// KELTODfu: the standalone updater. Everything it needs comes from the
// payload at the end of its own program file.
#include <QApplication>

#include "exe_path.h"
#include "process_start.h"
#include "keltodfu_dlg.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    platform::prepareProcess();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    QApplication app(argc, argv);
    updater_file::Loaded loaded;
    if (!loadUpdaterPayload(platform::executablePath(), loaded))
        return 1;
    CCKeltoDfuDlg dlg(loaded);
    dlg.show();
    return app.exec();
}
