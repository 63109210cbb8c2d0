// Strict conversion between UTF-8 and GB2312 (EUC-CN) for the updater's
// window title. Characters outside GB2312 are refused, never replaced.
#pragma once

#include <string>

namespace platform {

// False when `utf8` is not valid UTF-8 or holds a character GB2312 lacks.
bool utf8ToGb2312(const std::string& utf8, std::string& gb2312);
// False when `gb2312` is not a valid GB2312 byte sequence.
bool gb2312ToUtf8(const std::string& gb2312, std::string& utf8);

}  // namespace platform
