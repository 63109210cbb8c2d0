/*
 * Maps each icon key to a file name under res/image and loads it as an icon or a picture. The file
 * is searched again on every call, first at the root-based path and then beside the executable. An
 * unknown key or a missing file gives a null icon or picture.
 */
#include "icon.h"

#include <QFileInfo>

#include "core_path.h"
#include "exe_path.h"

QString Icon::fileName(int key) {
    switch (key) {
        case ICON_LOGO:
            return QStringLiteral("logo.ico");
        case ICON_HELP_FILE_ICO_ID:
            return QStringLiteral("help_file.ico");
        case ICON_SELECT_PNG_ID:
            return QStringLiteral("sel.ico");
        default:
            return {};
    }
}

QString Icon::findFile(int key) {
    QString name = fileName(key);
    if (name.isEmpty())
        return {};
    const QString rel = QStringLiteral("/res/image/") + name;
    // First from the file-system root, then beside the program.
    if (QFileInfo::exists(rel))
        return rel;
    QString besideExe = qtPath(platform::executableDir()) + rel;
    if (QFileInfo::exists(besideExe))
        return besideExe;
    return {};
}

QIcon Icon::getIcon(int key) const {
    QString path = findFile(key);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap Icon::getPixMap(int key) const {
    QString path = findFile(key);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}
