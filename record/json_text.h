// JSON string literals for the command line's output and the production
// records.
#pragma once

#include <string>

// Escapes a string for a JSON string literal (without the quotes).
std::string jsonEscape(const std::string& s);
// A quoted, escaped JSON string, or null for an empty one.
std::string jsonStringOrNull(const std::string& s);
