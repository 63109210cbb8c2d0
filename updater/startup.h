// Start-up of the Qt updater: the payload of its own file, and the
// load-check message when the payload is refused.
#pragma once

#include <QWidget>
#include <string>

#include "payload_startup.h"

// readUpdaterPayload; on failure shows the load-check message over `parent`
// and returns false.
bool loadUpdaterPayload(const std::string& exePath, updater_file::Loaded& out,
                        QWidget* parent = nullptr);
