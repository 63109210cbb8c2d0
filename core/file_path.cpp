#include "file_path.h"

std::filesystem::path filePath(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

std::string filePathText(const std::filesystem::path& path) {
    return path.u8string();
}
