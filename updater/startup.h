// Start-up of the updater: the payload of its own file, the language, and
// the load-check message when the payload is refused.
#pragma once

#include <QWidget>
#include <string>

#include "updater_file.h"

// Reads the payload of `exePath` and sets the language from it. On failure
// shows the load-check message (always in Chinese: the language is not yet
// known) over `parent` and returns false.
bool loadUpdaterPayload(const std::string& exePath, updater_file::Loaded& out,
                        QWidget* parent = nullptr);
