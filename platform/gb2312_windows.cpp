#include <windows.h>

#include <climits>

#include "gb2312.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

// Code page 936 is GBK, a superset of GB2312: its conversions are used only
// for byte sequences that GB2312 itself assigns, ASCII and the two-byte
// cells of the table below (EUC-CN rows 0xA1 to 0xF7).
struct CellRange {
    unsigned char row, first, last;
};

constexpr CellRange kPartialRows[] = {
    {0xA2, 0xB1, 0xE2}, {0xA2, 0xE5, 0xEE}, {0xA2, 0xF1, 0xFC}, {0xA4, 0xA1, 0xF3},
    {0xA5, 0xA1, 0xF6}, {0xA6, 0xA1, 0xB8}, {0xA6, 0xC1, 0xD8}, {0xA7, 0xA1, 0xC1},
    {0xA7, 0xD1, 0xF1}, {0xA8, 0xA1, 0xBA}, {0xA8, 0xC5, 0xE9}, {0xA9, 0xA4, 0xEF},
    {0xD7, 0xA1, 0xF9},
};

bool isGb2312Cell(unsigned char row, unsigned char col) {
    if (col < 0xA1 || col > 0xFE)
        return false;
    // Rows 0xAA to 0xAF are unassigned; 0xA1, 0xA3 and 0xB0 to 0xF7 but
    // 0xD7 are full.
    if (row == 0xA1 || row == 0xA3 || (row >= 0xB0 && row <= 0xF7 && row != 0xD7))
        return true;
    for (const CellRange& r : kPartialRows) {
        if (r.row == row && col >= r.first && col <= r.last)
            return true;
    }
    return false;
}

bool isGb2312Text(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            continue;
        if (i + 1 >= s.size() || !isGb2312Cell(c, static_cast<unsigned char>(s[i + 1])))
            return false;
        ++i;
    }
    return true;
}

constexpr UINT kChineseCodePage = 936;

}  // namespace

bool utf8ToGb2312(const std::string& utf8, std::string& gb2312) {
    std::wstring wide;
    if (!utf8ToWide(utf8, wide) || wide.size() > size_t(INT_MAX / 2))
        return false;
    if (wide.empty()) {
        gb2312.clear();
        return true;
    }
    std::string out(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    // No best-fit mapping: a character 936 lacks is refused, never approximated.
    const int n = WideCharToMultiByte(kChineseCodePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      int(wide.size()), out.data(), int(out.size()), nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(size_t(n));
    if (!isGb2312Text(out))
        return false;
    gb2312 = std::move(out);
    return true;
}

bool gb2312ToUtf8(const std::string& gb2312, std::string& utf8) {
    if (!isGb2312Text(gb2312) || gb2312.size() > size_t(INT_MAX))
        return false;
    if (gb2312.empty()) {
        utf8.clear();
        return true;
    }
    std::wstring wide(gb2312.size(), L'\0');
    const int n = MultiByteToWideChar(kChineseCodePage, MB_ERR_INVALID_CHARS, gb2312.data(),
                                      int(gb2312.size()), wide.data(), int(wide.size()));
    if (n <= 0)
        return false;
    wide.resize(size_t(n));
    utf8 = utf8Of(wide);
    return true;
}

}  // namespace platform
