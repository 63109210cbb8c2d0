// A static Qt carries its plugins inside the program: the Windows platform,
// the native style and the reader of the tool's .ico icons.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QWindowsVistaStylePlugin)
Q_IMPORT_PLUGIN(QICOPlugin)
