#include "startup.h"

#include <QMessageBox>

#include "qt_text.h"

bool loadUpdaterPayload(const std::string& exePath, updater_file::Loaded& out, QWidget* parent) {
    if (readUpdaterPayload(exePath, out))
        return true;
    QMessageBox box(QMessageBox::Critical, qtText(TXT_LOAD_CHECK), qtText(TXT_CHECK_FAILED),
                    QMessageBox::Ok, parent);
    box.exec();
    return false;
}
