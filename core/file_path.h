// File names are UTF-8 text throughout the project. These turn one into a
// path that names the same file on every system and back: on Windows a path
// made from narrow text would read it in the ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path filePath(const std::string& utf8);
std::string filePathText(const std::filesystem::path& path);
// Both name one existing file (links and other spellings included), so that
// an output never overwrites or appends to an input.
bool namesSameFile(const std::string& a, const std::string& b);
