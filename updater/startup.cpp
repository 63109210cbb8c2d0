#include "startup.h"

#include <QMessageBox>

#include "texts.h"

bool loadUpdaterPayload(const std::string& exePath, updater_file::Loaded& out, QWidget* parent) {
    setLanguage(0);
    if (!updater_file::loadPayload(exePath, out)) {
        QMessageBox box(QMessageBox::Critical, getText(TXT_LOAD_CHECK), getText(TXT_CHECK_FAILED),
                        QMessageBox::Ok, parent);
        box.exec();
        return false;
    }
    setLanguage(int(out.settings.language));
    return true;
}
