// Path of the running program and of the folder that holds it.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable; empty when it cannot be found.
std::string executablePath();
// Folder of the running executable, without a trailing separator.
std::string executableDir();
// The platform's suffix of executable files ("" on Linux, ".exe" on Windows).
const char* executableSuffix();

}  // namespace platform
