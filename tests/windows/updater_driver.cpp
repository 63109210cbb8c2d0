// Drives the Win32 updater from outside, as a user would: finds its window
// or a message box by title, presses buttons by their identifiers, reads the
// log, the controls and the message box text, and saves a screenshot as PNG.
//   updater_driver COMMAND TITLE [ARGS]
// Commands (TITLE is the window's title, UTF-8):
//   wait [SECONDS]          until the updater's window exists
//   wait-box [SECONDS]      until a message box with this title exists
//   wait-gone [SECONDS]     until neither exists
//   click ID                posts a button press to the window
//   box-click ID            the same in the message box (1 OK, 6 yes, 7 no)
//   close                   the close box; escape: the Escape key
//   log                     prints the log's text
//   wait-log TEXT [SECONDS] until the log holds TEXT
//   text ID                 prints a control's text (box-text: the box's
//                           message, box-button ID: a button of the box)
//   progress                prints the progress bar's position
//   enabled ID              prints 1 or 0
//   count ID                prints the number of entries of the device list
//   shot FILE.png [box]     the window (or box) as the screen shows it
//   fits                    every control lies inside the window's client area;
//                           prints the client size and each control that does not
// Exit 0 on success, 1 when a wait runs out, 2 on a usage error.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control_ids.h"

namespace {

std::wstring wide(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize(size_t(n > 0 ? n - 1 : 0));
    return w;
}

std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring windowText(HWND w) {
    const LRESULT n = SendMessageW(w, WM_GETTEXTLENGTH, 0, 0);
    std::wstring s(size_t(n) + 1, L'\0');
    SendMessageW(w, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(&s[0]));
    s.resize(size_t(n));
    return s;
}

HWND mainWindow(const std::wstring& title) {
    return FindWindowW(KELTODFU_WINDOW_CLASS, title.c_str());
}
HWND messageBox(const std::wstring& title) {
    return FindWindowW(L"#32770", title.c_str());
}

// Polls `found` every 50 ms for up to `seconds`.
template <typename F>
bool waitFor(double seconds, F found) {
    const DWORD end = GetTickCount() + DWORD(seconds * 1000);
    for (;;) {
        if (found())
            return true;
        if (int(GetTickCount() - end) >= 0)
            return false;
        Sleep(50);
    }
}

void putBig(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xff);
}

void chunk(std::string& out, const char* type, const std::string& data) {
    putBig(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putBig(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The screen's pixels under `w` as an RGB PNG.
bool screenshot(HWND w, const char* file) {
    RECT r{};
    GetWindowRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::string raw;
    raw.reserve(size_t(height) * (1 + 3 * size_t(width)));
    const auto* px = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = px + (size_t(y) * width + x) * 4;
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
        }
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBig(header, uint32_t(width));
    putBig(header, uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    FILE* f = std::fopen(file, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

int usage() {
    std::fprintf(stderr, "usage: updater_driver COMMAND TITLE [ARGS]\n");
    return 2;
}

}  // namespace

int main() {
    // The arguments as the system has them: main's would pass through the
    // ANSI code page, which has no Chinese title.
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8(wargv[i]));
    std::vector<const char*> argvList;
    for (const std::string& a : args)
        argvList.push_back(a.c_str());
    const char* const* argv = argvList.data();
    if (argc < 3)
        return usage();
    const std::string cmd = argv[1];
    const std::wstring title = wide(argv[2]);
    auto number = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    auto print = [](const std::wstring& s) { std::printf("%s\n", utf8(s).c_str()); };

    if (cmd == "wait")
        return waitFor(number(3, 60), [&] { return mainWindow(title) != nullptr; }) ? 0 : 1;
    if (cmd == "wait-box")
        return waitFor(number(3, 60), [&] { return messageBox(title) != nullptr; }) ? 0 : 1;
    if (cmd == "wait-gone")
        return waitFor(number(3, 60), [&] { return !mainWindow(title) && !messageBox(title); })
                   ? 0
                   : 1;

    const bool inBox = cmd.rfind("box-", 0) == 0;
    HWND w = inBox ? messageBox(title) : mainWindow(title);
    if (cmd == "shot" && argc > 4 && std::string(argv[4]) == "box")
        w = messageBox(title);
    if (!w) {
        std::fprintf(stderr, "no window titled %s\n", argv[2]);
        return 1;
    }
    if ((cmd == "click" || cmd == "box-click") && argc > 3) {
        const int id = std::atoi(argv[3]);
        HWND ctl = GetDlgItem(w, id);
        return PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(ctl)) ? 0 : 1;
    }
    if (cmd == "close")
        return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
    if (cmd == "escape")
        return PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0) ? 0 : 1;
    if (cmd == "log") {
        print(windowText(GetDlgItem(w, IDC_LOG)));
        return 0;
    }
    if (cmd == "wait-log" && argc > 3) {
        const std::wstring want = wide(argv[3]);
        HWND log = GetDlgItem(w, IDC_LOG);
        if (waitFor(number(4, 60), [&] { return windowText(log).find(want) != std::wstring::npos; }))
            return 0;
        print(windowText(log));
        return 1;
    }
    if ((cmd == "text" || cmd == "box-button") && argc > 3) {
        print(windowText(GetDlgItem(w, std::atoi(argv[3]))));
        return 0;
    }
    if (cmd == "box-text") {
        print(windowText(GetDlgItem(w, 0xFFFF)));  // a message box's message
        return 0;
    }
    if (cmd == "progress") {
        std::printf("%d\n", int(SendMessageW(GetDlgItem(w, IDC_PROGRESS), PBM_GETPOS, 0, 0)));
        return 0;
    }
    if (cmd == "enabled" && argc > 3) {
        std::printf("%d\n", IsWindowEnabled(GetDlgItem(w, std::atoi(argv[3]))) ? 1 : 0);
        return 0;
    }
    if (cmd == "count" && argc > 3) {
        std::printf("%d\n", int(SendMessageW(GetDlgItem(w, std::atoi(argv[3])), CB_GETCOUNT, 0, 0)));
        return 0;
    }
    if (cmd == "fits") {
        RECT client{};
        GetClientRect(w, &client);
        std::printf("client %ld x %ld\n", client.right, client.bottom);
        bool fits = true;
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE))
                continue;
            RECT r{};
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            // A drop-down list's rectangle includes its list, which may hang below.
            const bool combo = GetDlgCtrlID(c) == IDC_DEVICE_LIST;
            if (r.left < 0 || r.top < 0 || r.right > client.right ||
                (!combo && r.bottom > client.bottom)) {
                std::printf("control %d at %ld,%ld-%ld,%ld\n", GetDlgCtrlID(c), r.left, r.top,
                            r.right, r.bottom);
                fits = false;
            }
        }
        return fits ? 0 : 1;
    }
    if (cmd == "shot" && argc > 3) {
        // Painted first: the window comes to the front and is redrawn.
        SetForegroundWindow(w);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        Sleep(300);
        return screenshot(w, argv[3]) ? 0 : 1;
    }
    return usage();
}
