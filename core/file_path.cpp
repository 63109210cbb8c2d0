/*
 * Converts UTF-8 names to paths and back, and compares two names by the file they reach.
 */
#include "file_path.h"

std::filesystem::path filePath(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

std::string filePathText(const std::filesystem::path& path) {
    return path.u8string();
}

bool namesSameFile(const std::string& a, const std::string& b) {
    // Empty names never match.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    return std::filesystem::equivalent(filePath(a), filePath(b), ec) && !ec;
}
