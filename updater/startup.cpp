#include "startup.h"

#include <QMessageBox>
#include <QPushButton>

#include "qt_text.h"

bool loadUpdaterPayload(const std::string& exePath, updater_file::Loaded& out, QWidget* parent) {
    if (readUpdaterPayload(exePath, out))
        return true;
    QMessageBox box(QMessageBox::Critical, qtText(TXT_LOAD_CHECK), qtText(TXT_CHECK_FAILED),
                    QMessageBox::Ok, parent);
    // Its button in the box's language, and room for the whole caption.
    box.button(QMessageBox::Ok)->setText(qtText(TXT_OK));
    box.setStyleSheet(QStringLiteral("QLabel { min-width: 220px; }"));
    box.exec();
    return false;
}
