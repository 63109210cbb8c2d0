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

// Cells A1A4 and A1AA: glibc's table reads them as U+30FB and U+2015, the
// Windows code page that reads exported titles as U+00B7 and U+2014.
struct CellPair {
    const char* windows;  // UTF-8
    const char* glibc;    // UTF-8
};
constexpr CellPair kCells[] = {{"\u00B7", "\u30FB"}, {"\u2014", "\u2015"}};

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

}  // namespace

bool utf8ToGb2312(const std::string& utf8, std::string& gb2312) {
    std::string in = utf8;
    for (const CellPair& c : kCells) {
        // The Windows code page has no GB2312 cell for glibc's characters.
        if (in.find(c.glibc) != std::string::npos)
            return false;
        in = replaced(std::move(in), c.windows, c.glibc);
    }
    return convert("GB2312", "UTF-8", in, gb2312);
}

bool gb2312ToUtf8(const std::string& gb2312, std::string& utf8) {
    std::string out;
    if (!convert("UTF-8", "GB2312", gb2312, out))
        return false;
    for (const CellPair& c : kCells)
        out = replaced(std::move(out), c.glibc, c.windows);
    utf8 = std::move(out);
    return true;
}

}  // namespace platform
