#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <io.h>
#include <shellapi.h>

#include "console.h"
#include "wide_text_windows.h"

namespace platform {

std::vector<std::string> programArguments(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return args;
    for (int i = 1; i < n; ++i)
        args.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    return args;
}

namespace {

HANDLE consoleOf(std::FILE* stream) {
    const intptr_t h = _get_osfhandle(_fileno(stream));
    return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

}  // namespace

void prepareConsole() {
    // The program writes UTF-8; the console otherwise reads it in the OEM
    // code page.
    SetConsoleOutputCP(CP_UTF8);
    for (std::FILE* f : {stdout, stderr}) {
        DWORD mode = 0;
        HANDLE h = consoleOf(f);
        if (GetConsoleMode(h, &mode))
            SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool isTerminal(std::FILE* stream) {
    // _isatty is also true for NUL and serial ports: ask the console.
    DWORD mode = 0;
    return GetConsoleMode(consoleOf(stream), &mode) != 0;
}

void useParentConsole() {
    // A redirected output (a pipe, a file) is there already.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::FILE* f = nullptr;
    freopen_s(&f, "CONOUT$", "w", stdout);
    freopen_s(&f, "CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace platform
