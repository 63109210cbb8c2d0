// The fixed table behind LanguageControl: one row per text identifier.
#pragma once

#include <vector>

struct TextEntry {
    const char* id;
    const char* chinese;  // UTF-8
    const char* english;  // UTF-8
};

const std::vector<TextEntry>& textTable();
