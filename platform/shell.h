// Opening files and folders the way the desktop does.
#pragma once

#include <string>

namespace platform {

// Opens a path: a program file is started, anything else (also a document
// that merely carries execute bits) goes to the desktop's default
// application. Does not wait. False when nothing could be started.
bool openPath(const std::string& path);

// Hands a document to the desktop's default application for its type; the
// file itself is never executed, whatever its mode bits. Does not wait. False
// when the opener could not be started.
bool openDocument(const std::string& path);

// Shows a file selected in the desktop's file manager (the ShowItems call over
// D-Bus), falling back to opening the folder that holds it. Does not wait.
bool showInFileManager(const std::string& path);

}  // namespace platform
