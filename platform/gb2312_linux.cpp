#include <iconv.h>

#include <cerrno>

#include "gb2312.h"

namespace platform {

namespace {

// glibc's "GB2312" is EUC-CN proper; without //TRANSLIT or //IGNORE it stops
// at the first character it cannot convert.
bool convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    std::string result;
    result.resize(in.size() * 2 + 8);  // GB2312 to UTF-8 grows at most 3/2
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = result.data();
    size_t dstLeft = result.size();
    size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    bool ok = rc != size_t(-1) && srcLeft == 0;
    // Flush any shift state (none for these encodings, but the call is cheap).
    if (ok)
        ok = ::iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
    ::iconv_close(cd);
    if (!ok)
        return false;
    result.resize(result.size() - dstLeft);
    out = std::move(result);
    return true;
}

}  // namespace

bool utf8ToGb2312(const std::string& utf8, std::string& gb2312) {
    return convert("GB2312", "UTF-8", utf8, gb2312);
}

bool gb2312ToUtf8(const std::string& gb2312, std::string& utf8) {
    return convert("UTF-8", "GB2312", gb2312, utf8);
}

}  // namespace platform
