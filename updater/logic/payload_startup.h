// Start-up of the updater: the payload of its own file and the language.
#pragma once

#include <string>

#include "updater_file.h"

// Reads the payload of `exePath` and sets the language from it. False when
// the payload is refused; the language is then Chinese, in which the view
// shows the load-check message (TXT_LOAD_CHECK, TXT_CHECK_FAILED).
bool readUpdaterPayload(const std::string& exePath, updater_file::Loaded& out);
