// Loads the tool's icons by key from the "res/image" folder.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

enum IconKey : int {
    ICON_LOGO = 0,
    ICON_HELP_FILE_ICO_ID = 1,
    ICON_SELECT_PNG_ID = 2,
};

class Icon {
public:
    // Empty icon or picture for an unknown key or a missing file.
    QIcon getIcon(int key) const;
    QPixmap getPixMap(int key) const;

    // File name of a key; empty for an unknown key.
    static QString fileName(int key);
    // Where the key's file was found; empty when it was not.
    static QString findFile(int key);
};
