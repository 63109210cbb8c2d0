/*
 * Turns hidapi's Windows error text into an errno value: a nonzero saved errno wins, else the
 * hexadecimal system code in the text is parsed and grouped as a missing device (ENOENT), refused
 * access (EACCES), a device in use (EBUSY) or any other failure (EIO).
 */
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <cwctype>

#include "hid_open_error.h"

namespace platform {

namespace {

// hidapi writes a failed system call as "OPERATION: (0x%08X) MESSAGE".
bool systemCodeIn(const wchar_t* text, DWORD& code) {
    const wchar_t* at = text ? std::wcsstr(text, L": (0x") : nullptr;
    if (!at)
        return false;
    at += 5;
    DWORD value = 0;
    int digits = 0;
    for (; digits < 8 && std::iswxdigit(at[digits]); ++digits) {
        const wchar_t c = at[digits];
        // Case folds letters, so "(0x0000001F)" gives 1*16+15 = 31; fewer or more than eight
        // digits fail the check below.
        value = value * 16 + DWORD(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
    }
    if (digits != 8 || at[8] != L')')
        return false;
    code = value;
    return true;
}

}  // namespace

int hidOpenErrno(int savedErrno, const wchar_t* hidErrorText) {
    if (savedErrno != 0)
        return savedErrno;
    DWORD code = 0;
    // Text without a parsable code gives 0: no known reason.
    if (!systemCodeIn(hidErrorText, code))
        return 0;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_UNIT:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        default:
            return EIO;
    }
}

}  // namespace platform
