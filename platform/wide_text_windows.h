// UTF-8 and the UTF-16 text of the Windows calls, for the Windows files of
// this folder only.
#pragma once

#include <string>

namespace platform {

// Invalid UTF-8 gives an empty result and false.
bool utf8ToWide(const std::string& utf8, std::wstring& wide);
std::wstring wideOf(const std::string& utf8);
std::string utf8Of(const std::wstring& wide);

}  // namespace platform
