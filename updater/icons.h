// The updater's icons, drawn in code so that the single program file needs
// no resource folder: the window icon and the start and stop icons.
#pragma once

#include <QIcon>

QIcon updaterAppIcon();
QIcon startIcon();
QIcon stopIcon();
