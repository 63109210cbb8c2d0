// The command line's way of writing a record line: a failure is told on
// stderr, and a stop (Ctrl-C) ends a wait for another program's lock.
#pragma once

#include <string>

#include "record_file.h"

// Appends `line` to the run's record file, opened when the run started
// (`name`: its path, for the message); false with a reason on stderr (and in
// `error`, when given). The workers of this program take turns without a
// time limit; a wait for another program's lock ends a moment after a stop.
bool appendRecord(platform::RecordFile& file, const std::string& name, const std::string& line,
                  std::string* error = nullptr);
