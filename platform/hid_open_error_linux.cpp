/*
 * Linux passes the saved errno through unchanged; hidapi's text is ignored.
 */
#include "hid_open_error.h"

namespace platform {

int hidOpenErrno(int savedErrno, const wchar_t*) {
    return savedErrno;
}

}  // namespace platform
