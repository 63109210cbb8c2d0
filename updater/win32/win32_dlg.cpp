/*
 * Implements the Win32 view of UpdaterSession: a plain window, not a dialog template, whose
 * controls are laid out in code from the chosen font and the screen's DPI. Its firmware panel,
 * version box, percent and settings line are painted directly in WM_PAINT. Clicks and list changes
 * go to the session, which calls back through the UpdaterView methods to set the state, device
 * list, progress and rich-edit log. Worker threads reach the window only through post, which
 * queues a task under tasks_mutex_ and posts WM_APP_TASK; runPostedTasks drains the queue on the
 * window thread. updaterMessageBox shows every message box through a CBT hook that renames and
 * widens it.
 */
#include "win32_dlg.h"

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <cstdio>

#include "control_ids.h"
#include "dialog_scale.h"
#include "icon_pixels.h"
#include "texts.h"

namespace {

// One message drains the whole queue, so several posts may be served by a single message, and
// later messages may find the queue empty.
constexpr UINT WM_APP_TASK = WM_APP + 1;  // posted tasks wait in the queue

std::wstring text(int id) {
    // The current language's UTF-8 text, converted for the wide Windows calls.
    return wideOf(getText(id));
}

// An icon drawn at run time (the start and stop marks).
HICON drawnIcon(IconKind kind, int size) {
    // A top-down 32-bit DIB with explicit masks has the same layout as iconPixels' 0xAARRGGBB
    // rows, so the pixels are copied as they are.
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = size;
    h.bV5Height = -size;  // top row first
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00ff0000;
    h.bV5GreenMask = 0x0000ff00;
    h.bV5BlueMask = 0x000000ff;
    h.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!colour)
        return nullptr;
    const std::vector<uint32_t> px = iconPixels(kind, size);
    std::copy(px.begin(), px.end(), static_cast<uint32_t*>(bits));
    // CreateIconIndirect needs a mask bitmap, but the colour bitmap's alpha decides what is drawn.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmColor = colour;
    ii.hbmMask = mask;
    HICON icon = CreateIconIndirect(&ii);
    // CreateIconIndirect copies both bitmaps, so they are deleted at once. The icon belongs to the
    // caller, and the destructor destroys the two drawn ones.
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

// Returning 0 stops the enumeration at the first match; only whether the face exists is asked.
int CALLBACK faceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool hasFace(const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters into a zeroed LOGFONT, so the name stays
    // terminated even when cut.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &lf, faceFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// Chinese: the system's CJK interface face, else the face of its message
// boxes. English: the face of the Linux updater's dialog, else the same.
std::wstring chooseFace() {
    const wchar_t* const chinese[] = {L"Microsoft YaHei UI", L"Microsoft YaHei"};
    const wchar_t* const english[] = {L"Times New Roman"};
    if (language() == 0) {
        for (const wchar_t* f : chinese)
            if (hasFace(f))
                return f;
    } else {
        for (const wchar_t* f : english)
            if (hasFace(f))
                return f;
    }
    // When none of the preferred faces is installed, the message-box face from the system metrics
    // is used, and a fixed dialog face if those cannot be read.
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0))
        return m.lfMessageFont.lfFaceName;
    return L"MS Shell Dlg 2";
}

HFONT makeFont(const std::wstring& face, int pixels, bool bold) {
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell; max keeps it at least
    // one pixel.
    lf.lfHeight = -std::max(1, pixels);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    // GB2312 for Chinese, so font mapping favours faces that have its glyphs.
    lf.lfCharSet = language() == 0 ? GB2312_CHARSET : DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

// Width of `s` in `font` on the screen of `wnd`.
int textWidthOn(HWND wnd, HFONT font, const std::wstring& s) {
    HDC dc = GetDC(wnd);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(wnd, dc);
    return sz.cx;
}

// Draws `s` with its top-left corner at (x, y); returns its width.
int drawAt(HDC dc, int x, int y, const std::wstring& s, HFONT f, COLORREF c) {
    SelectObject(dc, f);
    SetTextColor(dc, c);
    TextOutW(dc, x, y, s.c_str(), int(s.size()));
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    return sz.cx;
}

// Zero-padded upper-case hex of at least `digits` digits; wider values are not cut: 0x1A with 4
// gives 001A.
std::wstring hexUpper(uint64_t v, int digits) {
    wchar_t buf[32];
    swprintf(buf, 32, L"%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The DPI of the screen a window is on: per monitor where the system tells
// it (Windows 10 1607 and later), else the system's.
int windowDpi(HWND wnd) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once at run time, so the program still starts on systems whose user32 lacks
    // GetDpiForWindow.
    static const auto forWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (forWindow) {
        const UINT dpi = forWindow(wnd);
        // Values below 48 count as no answer and the next source is tried; the last fallback is
        // 96.
        if (dpi >= 48)
            return int(dpi);
    }
    HDC dc = GetDC(wnd);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(wnd, dc);
    return dpi >= 48 ? dpi : 96;
}

// Paints a progress bar as a white trough with a green part for its
// position, whatever the theme draws.
LRESULT CALLBACK paintGreenBar(HWND bar, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    // Every other message keeps the control's own handling; only painting is replaced.
    if (msg != WM_PAINT)
        return DefSubclassProc(bar, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    RECT r{};
    GetClientRect(bar, &r);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int pos = int(SendMessageW(bar, PBM_GETPOS, 0, 0));
    RECT done = r;
    // The green part is the position's share of the trough inside the sunken edge: 40 on a
    // 200-pixel trough gives 80 pixels. Positions outside 0..100 are clamped.
    done.right = r.left + (r.right - r.left) * std::clamp(pos, 0, 100) / 100;
    if (done.right > done.left) {
        HBRUSH green = CreateSolidBrush(RGB(0, 200, 20));
        FillRect(dc, &done, green);
        DeleteObject(green);
    }
    EndPaint(bar, &ps);
    return 0;
}

// The visible buttons of a message box as one group in its middle.
void centreBoxButtons(HWND box) {
    RECT client{};
    GetClientRect(box, &client);
    std::vector<std::pair<HWND, RECT>> buttons;
    int left = INT_MAX, right = INT_MIN;
    // Only the standard buttons that are visible count, their rectangles mapped into the box's
    // client coordinates.
    for (int id : {IDOK, IDYES, IDNO, IDCANCEL}) {
        HWND b = GetDlgItem(box, id);
        if (!b || !(GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT br{};
        GetWindowRect(b, &br);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&br), 2);
        buttons.emplace_back(b, br);
        left = std::min(left, int(br.left));
        right = std::max(right, int(br.right));
    }
    if (buttons.empty())
        return;
    // The shift that puts the group's span in the middle of the client area. With a client width
    // of 400 and buttons from 200 to 360 (a span of 160), it is (400 - 160) / 2 - 200 = -80.
    const int shift = (client.right - (right - left)) / 2 - left;
    if (shift == 0)
        return;
    for (const auto& [b, br] : buttons)
        SetWindowPos(b, nullptr, br.left + shift, br.top, 0, 0,
                     SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK keepButtonsCentred(HWND box, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                    DWORD_PTR) {
    // A nonzero wp means the box is being shown. The buttons are centred after the default
    // handling, since the system may place them during it.
    if (msg == WM_SHOWWINDOW && wp) {
        const LRESULT r = DefSubclassProc(box, msg, wp, lp);
        centreBoxButtons(box);
        return r;
    }
    // The subclass removes itself as the box is destroyed.
    if (msg == WM_NCDESTROY)
        RemoveWindowSubclass(box, keepButtonsCentred, 0);
    return DefSubclassProc(box, msg, wp, lp);
}

// The message box's own thread hook: names its buttons in the updater's
// language and widens a box too narrow for its caption.
thread_local HHOOK t_box_hook = nullptr;
// thread_local because MessageBoxW runs its loop on the calling thread and the hook is installed
// per thread. The caption is kept so that the hook can measure it.
thread_local std::wstring t_box_caption;

LRESULT CALLBACK boxHook(int code, WPARAM wp, LPARAM lp) {
    // HCBT_ACTIVATE arrives once the box window exists, so its buttons and width can still be
    // changed here.
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wp);
        SetDlgItemTextW(box, IDOK, text(TXT_OK).c_str());
        SetDlgItemTextW(box, IDYES, text(TXT_YES).c_str());
        SetDlgItemTextW(box, IDNO, text(TXT_NO).c_str());
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        const int dpi = windowDpi(box);
        // At least 320 pixels at 96 DPI, so 480 at 144 DPI. A longer caption asks for its width
        // plus room for three caption buttons and a 40-pixel margin, all scaled.
        int want = MulDiv(320, dpi, 96);
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
            HFONT f = CreateFontIndirectW(&m.lfCaptionFont);
            const int caption = textWidthOn(box, f, t_box_caption);
            DeleteObject(f);
            want = std::max(want, caption + 3 * GetSystemMetrics(SM_CXSIZE) + MulDiv(40, dpi, 96));
        }
        RECT r{};
        GetWindowRect(box, &r);
        // The box only grows, never shrinks, and half the growth goes to the left, so its centre
        // stays put.
        const int grow = want - (r.right - r.left);
        if (grow > 0)
            SetWindowPos(box, nullptr, r.left - grow / 2, r.top, want, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        centreBoxButtons(box);
        // The system may place the buttons after activation: again once it shows.
        SetWindowSubclass(box, keepButtonsCentred, 0, 0);
        // The hook removes itself after the first activation, so later activations and later
        // windows of this thread are left as they are.
        UnhookWindowsHookEx(t_box_hook);
        t_box_hook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // The first call measures the UTF-16 length and the second converts. A failing first call
    // gives n 0 and an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], n);
    return w;
}

int updaterMessageBox(HWND owner, const std::string& body, const std::string& caption, UINT type) {
    t_box_caption = wideOf(caption);
    // Set just before the box and removed after it, in case the box never activated and the hook
    // never removed itself.
    t_box_hook = SetWindowsHookExW(WH_CBT, boxHook, nullptr, GetCurrentThreadId());
    const int pressed = MessageBoxW(owner, wideOf(body).c_str(), t_box_caption.c_str(), type);
    if (t_box_hook) {
        UnhookWindowsHookEx(t_box_hook);
        t_box_hook = nullptr;
    }
    return pressed;
}

// No window exists yet. The session gets this object as its view, and create fills the device list
// only after the controls exist.
Win32UpdaterDlg::Win32UpdaterDlg(HINSTANCE instance, const updater_file::Loaded& loaded)
    : instance_(instance), loaded_(loaded), session_(loaded, *this) {}

Win32UpdaterDlg::~Win32UpdaterDlg() {
    // Destroying the window here runs WM_NCDESTROY, which clears the task queue and the post
    // target before the session member is destroyed. A worker's later post then finds no window.
    if (hwnd_)
        DestroyWindow(hwnd_);
    for (HFONT f : {font_ui_, font_small_, font_small_bold_, font_medium_, font_medium_bold_,
                    font_large_bold_})
        if (f)
            DeleteObject(f);
    for (HICON i : {start_icon_, stop_icon_})
        if (i)
            DestroyIcon(i);
    if (version_brush_)
        DeleteObject(version_brush_);
}

bool Win32UpdaterDlg::create(int show) {
    // Loading the rich-edit library registers MSFTEDIT_CLASS before createControls uses it.
    LoadLibraryW(L"Msftedit.dll");  // the rich-edit control's class
    app_icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_KELTODFU),
                                              IMAGE_ICON, 32, 32, 0));
    app_icon_small_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_KELTODFU),
                                                    IMAGE_ICON, 16, 16, 0));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance_;
    wc.hIcon = app_icon_;
    wc.hIconSm = app_icon_small_;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = KELTODFU_WINDOW_CLASS;
    RegisterClassExW(&wc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // `this` is the creation parameter that windowProc stores at WM_NCCREATE; layoutControls
    // replaces the 600 x 400 size.
    hwnd_ = CreateWindowExW(0, KELTODFU_WINDOW_CLASS, wideOf(loaded_.title).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, 600, 400, nullptr, nullptr, instance_,
                            this);
    if (!hwnd_)
        return false;
    {
        // Set under the same lock post reads it with.
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        post_target_ = hwnd_;
    }
    start_icon_ = drawnIcon(IconKind::Start, 24);
    stop_icon_ = drawnIcon(IconKind::Stop, 24);
    version_brush_ = CreateSolidBrush(RGB(170, 255, 255));
    // DPI before fonts, and fonts before controls: each control takes font_ui_ when created, and
    // the layout measures the fonts.
    dpi_ = windowDpi(hwnd_);
    createFonts();
    createControls();
    layoutControls();
    showState(UpdaterState::Idle);
    // The list is filled only now, because refreshDevices calls showDevices on the controls.
    session_.refreshDevices();
    // Centred on the screen's work area.
    RECT wr{}, work{};
    GetWindowRect(hwnd_, &wr);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi))
        work = mi.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred with the size layoutControls gave it; SWP_NOSIZE keeps that size.
    SetWindowPos(hwnd_, nullptr, work.left + ((work.right - work.left) - (wr.right - wr.left)) / 2,
                 work.top + ((work.bottom - work.top) - (wr.bottom - wr.top)) / 2, 0, 0,
                 SWP_NOZORDER | SWP_NOSIZE);
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
    return true;
}

int Win32UpdaterDlg::run() {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT, which WM_DESTROY posts, and -1 on error; both end the
    // loop. WM_QUIT's wParam becomes the exit code.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab between the controls; Escape becomes IDCANCEL.
        if (hwnd_ && IsDialogMessageW(hwnd_, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

LRESULT CALLBACK Win32UpdaterDlg::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The pointer is stored at WM_NCCREATE so every later message reaches handle; hwnd_ is set
    // too, as handle uses it during creation. Earlier messages go straight to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<Win32UpdaterDlg*>(cs->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32UpdaterDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

LRESULT Win32UpdaterDlg::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_APP_TASK:
            runPostedTasks();
            return 0;
        case WM_DPICHANGED:
            // HIWORD of wp is the new vertical DPI; lp points at the suggested window rectangle.
            onDpiChanged(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        case WM_COMMAND:
            onCommand(LOWORD(wp), HIWORD(wp));
            return 0;
        case WM_DRAWITEM: {
            const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // Only the start button is owner-drawn; other items get the default handling.
            if (d->CtlID == IDC_START_BUTTON) {
                drawStartButton(*d);
                return TRUE;
            }
            break;
        }
        // Static controls are drawn with transparent text on the button-face brush, so the device
        // label blends into the window's face.
        case WM_CTLCOLORSTATIC:
            // The device label on the dialog's face.
            SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            paint(dc);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        // Handled instead of passed on, because DefWindowProcW would destroy the window without
        // asking.
        case WM_CLOSE:
            requestClose();
            return 0;
        case WM_DESTROY:
            // Ends the message loop, and with it run().
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            // Done under the lock, so a worker posting at this moment neither posts to a dead
            // handle nor leaves a task that would run later.
            std::lock_guard<std::mutex> lock(tasks_mutex_);
            post_target_ = nullptr;
            tasks_.clear();  // what a worker still sends is dropped
        }
            // The user-data pointer is cleared before hwnd_, so no later message reaches this
            // object.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

void Win32UpdaterDlg::onCommand(int id, int code) {
    switch (id) {
        case IDC_START_BUTTON:
            // Only clicks count; the buttons' other notifications are ignored.
            if (code == BN_CLICKED)
                session_.startOrStop();
            break;
        case IDC_VERSION_BUTTON:
            if (code == BN_CLICKED)
                session_.readVersions();
            break;
        case IDC_DEVICE_LIST:
            // The list is refreshed each time it drops down, so it shows the devices present at
            // that moment. A selection change passes CB_GETCURSEL on unchanged, -1 included.
            if (code == CBN_DROPDOWN)
                session_.refreshDevices();
            else if (code == CBN_SELCHANGE)
                session_.chooseDevice(int(SendMessageW(device_list_, CB_GETCURSEL, 0, 0)));
            break;
        // Escape comes from IsDialogMessageW in run as IDCANCEL.
        case IDCANCEL:  // Escape: closes like the close box, never silently
            requestClose();
            break;
        default:
            break;
    }
}

void Win32UpdaterDlg::requestClose() {
    // Keeps a second close request from opening a second question while the first is open.
    if (asking_)
        return;
    if (session_.state() == UpdaterState::Updating) {
        asking_ = true;
        const int answer = updaterMessageBox(hwnd_, getText(TXT_CLOSE_RUNNING), loaded_.title,
                                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        asking_ = false;
        // Only "yes" closes; "no", or the box taken away by showState when the update ends, keeps
        // the window. hwnd_ is checked again because it is null once the window has been destroyed
        // meanwhile.
        if (answer != IDYES || !hwnd_)
            return;
    }
    // The session stops a running update before the window goes, since DestroyWindow also ends the
    // loop.
    session_.close();
    DestroyWindow(hwnd_);
}

// Called from any thread. The task is queued first, then the message is posted under the lock
// again, so nothing is posted once WM_NCDESTROY has cleared post_target_; a task queued in between
// is dropped with the rest.
void Win32UpdaterDlg::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    if (post_target_)
        PostMessageW(post_target_, WM_APP_TASK, 0, 0);
}

void Win32UpdaterDlg::runPostedTasks() {
    // The queue is swapped out under the lock and run without it, so a task may post more tasks
    // without deadlock; those wait for the next WM_APP_TASK.
    std::deque<std::function<void()>> now;
    {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        now.swap(tasks_);
    }
    for (auto& t : now)
        t();
}

// ---- fonts and layout --------------------------------------------------------

int Win32UpdaterDlg::textWidth(HFONT font, const std::wstring& s) const {
    // Measured on this window's screen, with the font selected only for the call.
    return textWidthOn(hwnd_, font, s);
}

// tmHeight is the full character cell, internal leading included.
int Win32UpdaterDlg::textHeight(HFONT font) const {
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    return tm.tmHeight;
}

void Win32UpdaterDlg::createFonts() {
    face_ = chooseFace();
    // The scale is a percent for the window's DPI, and both px() and em() grow with it.
    const int scale = dialogScalePercent(dpi_);
    // The height is the character cell; the em is about seven eighths of it.
    auto em = [scale](int cell) { return cell * scale / 100 * 7 / 8; };
    // The controls' font and the layout grow with the screen's DPI.
    font_ui_ = makeFont(face_, px(13), false);
    // With integer division at each step: at scale 150 a cell of 20 gives 20 * 150 / 100 * 7 / 8 =
    // 26 pixels.
    font_small_ = makeFont(face_, em(20), false);
    font_small_bold_ = makeFont(face_, em(20), true);
    font_medium_ = makeFont(face_, em(25), false);
    font_medium_bold_ = makeFont(face_, em(25), true);
    font_large_bold_ = makeFont(face_, em(30), true);
}

void Win32UpdaterDlg::destroyFonts() {
    // Each handle is nulled after deletion, so neither createFonts nor the destructor meets a
    // deleted handle.
    for (HFONT* f : {&font_ui_, &font_small_, &font_small_bold_, &font_medium_, &font_medium_bold_,
                     &font_large_bold_}) {
        if (*f)
            DeleteObject(*f);
        *f = nullptr;
    }
}

void Win32UpdaterDlg::onDpiChanged(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    destroyFonts();
    createFonts();
    // font_ui_ first on every control, then the three with fonts of their own again, in the same
    // order as createControls.
    for (HWND w : {device_label_, device_list_, version_button_, start_button_, progress_bar_,
                   log_view_})
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_ui_), FALSE);
    SendMessageW(device_list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_small_bold_), FALSE);
    SendMessageW(version_button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_small_), FALSE);
    SendMessageW(start_button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_medium_bold_), FALSE);
    // Where the system suggests, at the size the new layout needs.
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    // Only the position comes from the suggestion; layoutControls sets the size the new fonts
    // need.
    layoutControls();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32UpdaterDlg::createControls() {
    // Each control starts at 10 x 10 in the corner until layoutControls places it.
    auto child = [this](const wchar_t* cls, DWORD style, int id, DWORD ex = 0) {
        HWND w = CreateWindowExW(ex, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                 nullptr);
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_ui_), FALSE);
        return w;
    };
    device_label_ = child(L"STATIC", SS_RIGHT | SS_CENTERIMAGE, IDC_DEVICE_LABEL);
    device_list_ = child(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, IDC_DEVICE_LIST);
    version_button_ = child(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, IDC_VERSION_BUTTON);
    start_button_ = child(L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, IDC_START_BUTTON);
    progress_bar_ = child(PROGRESS_CLASSW, PBS_SMOOTH, IDC_PROGRESS);
    // A themed bar ignores its colour, and a theme may ignore SetWindowTheme:
    // the bar paints itself in the updater's green.
    SetWindowTheme(progress_bar_, L"", L"");
    // With the theme removed, the colour messages below also apply; the subclass paints the same
    // either way.
    SetWindowSubclass(progress_bar_, paintGreenBar, 0, 0);
    log_view_ = child(MSFTEDIT_CLASS,
                      WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP,
                      IDC_LOG, WS_EX_CLIENTEDGE);
    SendMessageW(device_list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_small_bold_), FALSE);
    SendMessageW(version_button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_small_), FALSE);
    SendMessageW(start_button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_medium_bold_), FALSE);
    SendMessageW(progress_bar_, PBM_SETRANGE32, 0, 100);
    SendMessageW(progress_bar_, PBM_SETBARCOLOR, 0, RGB(0, 200, 20));
    SendMessageW(progress_bar_, PBM_SETBKCOLOR, 0, RGB(255, 255, 255));
    SendMessageW(log_view_, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                               nullptr, instance_, nullptr);
    // The full settings line wraps at 600 pixels in its tooltip.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

void Win32UpdaterDlg::layoutControls() {
    // 460 x 140 dialog units of the dialog's font; every other length is
    // given at 96 DPI and grows with the screen's.
    const int baseX =
        (textWidth(font_ui_, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    // baseX is the average width of the 52 letters, rounded: 364 pixels give (364 / 26 + 1) / 2 =
    // 7.
    const int baseY = textHeight(font_ui_);
    // Dialog units are 4 per baseX across and 8 per baseY down, so baseX 7 gives W = 460 * 7 / 4 =
    // 805.
    int W = 460 * baseX / 4;
    int H = 140 * baseY / 8;
    const int m = px(10);  // the margin

    const std::wstring t3 = text(TXT_READ_DEVICE_VERSION);
    const int cx3 = textWidth(font_small_, t3), cy3 = textHeight(font_ui_);
    // The version column is at least 160 pixels wide and 32 wider than the button's caption.
    const int w1 = std::max(cx3 + px(32), px(160));
    const int panelLine = textHeight(font_medium_bold_);
    // The size and CRC line of the panel must end before the version box.
    const DfuProgram& img = loaded_.image;
    // Measured with the same strings paintFirmwarePanel draws on the size and CRC line, so that
    // line and the version box do not overlap.
    const int factsWidth =
        textWidth(font_medium_bold_, text(TXT_FW_SIZE) + L": " +
                                         wideOf(imageSizeText(img.file_datas_size, false)) +
                                         wideOf(imageSizeText(img.file_datas_size, true))) +
        px(20) + textWidth(font_medium_bold_, text(TXT_FW_CRC) + L": 0xFFFFFFFF");
    const int buttonHeight = cy3 + px(10);
    // The hash line goes below whichever ends lower, the version button or the panel's two lines.
    const int hashTop = std::max(cy3 + px(27) + buttonHeight + px(8), m + 2 * panelLine + px(14));
    const int hashLine = std::max(panelLine, textHeight(font_small_)) + px(4);
    const int rowHeight = std::max(px(25), textHeight(font_small_bold_) + px(8));
    const int y = hashTop + hashLine + px(6);

    // The hash line and the panel must fit the width.
    const int hashWidth = textWidth(font_medium_bold_, text(TXT_HASH) + L": ") +
                          textWidth(font_small_, std::wstring(64, L'f')) + px(20);
    // The width is the largest of the dialog-unit width, the 64-character hash line, and the panel
    // beside the version column.
    W = std::max({W, hashWidth + 2 * m, factsWidth + w1 + 3 * m});

    const int x1 = W - w1 - m;
    version_box_ = RECT{x1, m, x1 + w1, cy3 + px(20)};
    // The button sits under the version box, in the same right-hand column.
    MoveWindow(version_button_, x1, cy3 + px(27), w1, buttonHeight, FALSE);
    SetWindowTextW(version_button_, t3.c_str());
    hash_line_ = RECT{m, hashTop, W - m, hashTop + hashLine};

    const std::wstring t6 = text(TXT_USB_DEVICE);
    const int w6 = std::max(textWidth(font_ui_, t6) + px(4), px(80));
    MoveWindow(device_label_, m, y, w6, rowHeight, FALSE);
    SetWindowTextW(device_label_, t6.c_str());
    // The list takes the rest of the row; its 300-pixel height is the dropped-down list's.
    MoveWindow(device_list_, w6 + 2 * m, y, W - w6 - 3 * m, px(300), FALSE);
    const int y2 = y + rowHeight + px(10);

    // Sized for the wider of its two captions, so the layout need not change when the state does.
    const int w4 = std::max(std::max(textWidth(font_medium_bold_, text(TXT_START_UPGRADE)),
                                     textWidth(font_medium_bold_, text(TXT_STOP_UPGRADE))) +
                                px(80),
                            px(120));
    // At least 40 pixels, and tall enough for the large percent text.
    const int barHeight = std::max(px(40), textHeight(font_large_bold_) + px(8));
    const int percentWidth = textWidth(font_large_bold_, L"100%") + px(36);
    const int x4 = W - w4 - m;
    MoveWindow(start_button_, x4, y2, w4, barHeight, FALSE);
    // The percent box sits between the bar and the start button, and the bar takes the rest of the
    // row.
    percent_box_ = RECT{x4 - percentWidth, y2, x4, y2 + barHeight};
    MoveWindow(progress_bar_, m, y2, x4 - percentWidth - 2 * m, barHeight, FALSE);
    const int y3 = y2 + barHeight + m;
    const int settingsHeight = std::max(px(30), textHeight(font_medium_bold_) + px(8));
    // At least 200 pixels of log under the bar, above the settings line.
    H = std::max(H, y3 + px(200) + settingsHeight);

    // A window larger than the screen's work area (a large scale, a font
    // without the glyphs) is clamped to it; the log gives up the height.
    RECT frame{0, 0, W, H};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
    // frameW and frameH are the borders and caption that the style adds around the client area.
    const int frameW = (frame.right - frame.left) - W, frameH = (frame.bottom - frame.top) - H;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) {
        const int workW = mi.rcWork.right - mi.rcWork.left;
        const int workH = mi.rcWork.bottom - mi.rcWork.top;
        W = std::min(W, workW - frameW);
        // Clamped to the work area, but the log keeps at least 60 pixels; the width has no such
        // floor.
        H = std::min(H, std::max(workH - frameH, y3 + px(60) + settingsHeight));
    }
    // The log takes the height between the bar row and the settings line, so clamping shrinks only
    // the log.
    MoveWindow(log_view_, m, y3, W - 2 * m, H - y3 - settingsHeight, FALSE);
    settings_line_ = RECT{0, H - settingsHeight, W, H};

    width_ = W;
    height_ = H;
    // SWP_NOMOVE because layout only sizes; create and onDpiChanged place the window.
    SetWindowPos(hwnd_, nullptr, 0, 0, W + frameW, H + frameH, SWP_NOZORDER | SWP_NOMOVE);
}

// ---- painting ------------------------------------------------------------------

void Win32UpdaterDlg::paint(HDC dc) {
    // Paints, in order, the version box, the firmware panel, the percent box and the settings
    // line, all with transparent text.
    SetBkMode(dc, TRANSPARENT);
    FillRect(dc, &version_box_, version_brush_);
    SelectObject(dc, font_small_bold_);
    SetTextColor(dc, RGB(0, 0, 255));
    const std::wstring version = wideOf(UPDATER_VERSION_TEXT);
    RECT vb = version_box_;
    DrawTextW(dc, version.c_str(), -1, &vb, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    paintFirmwarePanel(dc);
    // Filled first, so the old number does not show through the transparent text.
    FillRect(dc, &percent_box_, GetSysColorBrush(COLOR_BTNFACE));
    RECT pr = percent_box_;
    // The text starts 24 pixels in from the bar's side of the box.
    pr.left += px(24);
    SelectObject(dc, font_large_bold_);
    SetTextColor(dc, RGB(0, 0, 0));
    // progress_percent_ is what showProgress last set, so a repaint shows the same number as the
    // bar.
    const std::wstring percent = std::to_wstring(progress_percent_) + L"%";
    DrawTextW(dc, percent.c_str(), -1, &pr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    paintSettingsLine(dc);
}

void Win32UpdaterDlg::paintFirmwarePanel(HDC dc) {
    const DfuProgram& img = loaded_.image;
    HFONT f = font_medium_bold_;
    const int h1 = textHeight(f);
    int x = px(10), y = px(10);
    x += drawAt(dc, x, y, text(TXT_FW_VERSION) + L": ", f, RGB(0, 0, 0));
    drawAt(dc, x, y, wideOf(img.dfu_head.ih_ver.toText()), f, RGB(255, 85, 0));

    // The second line starts 7 pixels below the first line's cell.
    y = px(10) + h1 + px(7);
    x = px(10);
    x += drawAt(dc, x, y, text(TXT_FW_SIZE) + L": ", f, RGB(0, 0, 0));
    x += drawAt(dc, x, y, wideOf(imageSizeText(img.file_datas_size, false)), f, RGB(255, 170, 0));
    x += drawAt(dc, x, y, wideOf(imageSizeText(img.file_datas_size, true)), f, RGB(0, 0, 0));
    x += px(20);
    x += drawAt(dc, x, y, text(TXT_FW_CRC) + L": ", f, RGB(0, 0, 0));
    // Always eight digits: 0xABCD shows as 0x0000ABCD.
    drawAt(dc, x, y, L"0x" + hexUpper(img.file_datas_crc32, 8), f, RGB(85, 0, 255));

    // The digest the image carries; an image without one shows none.
    x = hash_line_.left;
    y = hash_line_.top;
    x += drawAt(dc, x, y, text(TXT_HASH) + L": ", f, RGB(0, 0, 0));
    // An empty digest shows as "-".
    const std::wstring digest = img.pg_hash_str.empty() ? L"-" : wideOf(img.pg_hash_str);
    SelectObject(dc, f);
    TEXTMETRICW big{}, small{};
    GetTextMetricsW(dc, &big);
    SelectObject(dc, font_small_);
    GetTextMetricsW(dc, &small);
    // Drawn in the smaller font on the same baseline: the top moves down by the difference of the
    // two ascents.
    drawAt(dc, x, y + big.tmAscent - small.tmAscent, digest, font_small_, RGB(51, 102, 255));
}

void Win32UpdaterDlg::paintSettingsLine(HDC dc) {
    const payload::Settings& s = loaded_.settings;
    struct Segment {
        std::wstring text;
        bool bold;
    };
    // Plain labels alternate with bold values; the filter value is at index 5, which the elision
    // below relies on.
    std::vector<Segment> segs = {
        {L"| VID=", false},
        {hexUpper(uint64_t(s.usb_vid), 4), true},
        {L" | PID=", false},
        {hexUpper(uint64_t(s.usb_pid), 4), true},
        {L" | Filter=", false},
        {wideOf(s.usb_filter), true},
        {L" | " + text(TXT_BUFFER_SIZE) + L"=", false},
        {std::to_wstring(s.device_buff_size) + L"Bytes", true},
        {L" | " + text(TXT_MIN_INTERVAL) + L"=", false},
        {std::to_wstring(s.trans_wait) + L"ms", true},
        {L" |", false},
    };
    auto widthOf = [&](const Segment& g) {
        return textWidth(g.bold ? font_medium_bold_ : font_medium_, g.text);
    };
    std::wstring full;
    int total = 0;
    for (const Segment& g : segs) {
        full += g.text;
        total += widthOf(g);
    }
    // A long filter is elided so that the line fits; the tooltip has it whole.
    const int room = width_ - px(10);
    Segment& filter = segs[5];
    const std::wstring whole = filter.text;
    // One character is dropped per step and an ellipsis appended, and the total changes only by
    // the filter's change in width, until the line fits or only the ellipsis is left.
    for (size_t keep = whole.size(); total > room && keep > 0;) {
        --keep;
        const int before = widthOf(filter);
        filter.text = whole.substr(0, keep) + L"\u2026";
        total += widthOf(filter) - before;
    }
    // full was built before the elision, so the tooltip holds the whole line. The tool is replaced
    // only when that line changes, since this runs on every paint.
    if (full != settings_full_) {
        settings_full_ = full;
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_SUBCLASS;
        ti.hwnd = hwnd_;
        ti.uId = 1;
        ti.rect = settings_line_;
        // The tooltip keeps this pointer into settings_full_, which changes only just before the
        // tool is added again.
        ti.lpszText = &settings_full_[0];
        SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    SelectObject(dc, font_medium_);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // Vertically centred by the plain font's cell height.
    const int top = settings_line_.top + ((settings_line_.bottom - settings_line_.top) - tm.tmHeight) / 2;
    int x = settings_line_.left + px(5);
    for (const Segment& g : segs)
        x += drawAt(dc, x, top, g.text, g.bold ? font_medium_bold_ : font_medium_, RGB(0, 0, 0));
}

void Win32UpdaterDlg::drawStartButton(const DRAWITEMSTRUCT& d) {
    RECT r = d.rcItem;
    const bool pushed = d.itemState & ODS_SELECTED;
    const bool disabled = d.itemState & ODS_DISABLED;
    DrawFrameControl(d.hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    // The caption follows running_, set by showState, not the button's window text.
    const std::wstring caption = text(running_ ? TXT_STOP_UPGRADE : TXT_START_UPGRADE);
    SelectObject(d.hDC, font_medium_bold_);
    SIZE sz{};
    GetTextExtentPoint32W(d.hDC, caption.c_str(), int(caption.size()), &sz);
    const int gap = px(6), icon = px(24);
    // The icon and the caption are centred as one group.
    const int contentWidth = icon + gap + sz.cx;
    // When pushed, the content moves one pixel right and down.
    int x = r.left + ((r.right - r.left) - contentWidth) / 2 + (pushed ? 1 : 0);
    const int cy = (r.top + r.bottom) / 2 + (pushed ? 1 : 0);
    HICON i = running_ ? stop_icon_ : start_icon_;
    if (i)
        DrawIconEx(d.hDC, x, cy - icon / 2, i, icon, icon, 0, nullptr, DI_NORMAL);
    x += icon + gap;
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 200, 0));
    TextOutW(d.hDC, x, cy - sz.cy / 2, caption.c_str(), int(caption.size()));
    if (d.itemState & ODS_FOCUS) {
        RECT f = r;
        InflateRect(&f, -px(4), -px(4));
        DrawFocusRect(d.hDC, &f);
    }
}

// ---- the session's view ----------------------------------------------------------

namespace {

// The message box of this thread owned by `owner`, if one is open.
HWND ownedMessageBox(HWND owner) {
    // "#32770" is the system dialog class that MessageBoxW windows use; the first such window of
    // this thread owned by `owner` is returned.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (GetWindow(w, GW_OWNER) == s->owner && wcscmp(cls, L"#32770") == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void Win32UpdaterDlg::showState(UpdaterState state) {
    running_ = state == UpdaterState::Updating;
    // An update that ends while the closing question is open takes the
    // question away ("no": the window stays with the run's result).
    if (!running_ && asking_) {
        // The box runs its loop on this thread: it ends as if "no" was pressed.
        if (HWND box = ownedMessageBox(hwnd_))
            EndDialog(box, IDNO);
    }
    const std::wstring caption = text(running_ ? TXT_STOP_UPGRADE : TXT_START_UPGRADE);
    SetWindowTextW(start_button_, caption.c_str());  // read by tests and screen readers
    // While updating, the start button stays enabled, as the stop button; only a version read
    // disables it.
    EnableWindow(start_button_, state != UpdaterState::ReadingVersions);
    EnableWindow(version_button_, state == UpdaterState::Idle);
    EnableWindow(device_list_, state == UpdaterState::Idle);
    // Repaints the owner-drawn button, which takes its caption and icon from running_.
    InvalidateRect(start_button_, nullptr, TRUE);
}

void Win32UpdaterDlg::showDevices(const std::vector<std::string>& names, int selected) {
    // Cleared and refilled, so the list's indexes match the session's names; -1 leaves no
    // selection.
    SendMessageW(device_list_, CB_RESETCONTENT, 0, 0);
    for (const std::string& n : names)
        SendMessageW(device_list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideOf(n).c_str()));
    if (selected >= 0)
        SendMessageW(device_list_, CB_SETCURSEL, WPARAM(selected), 0);
}

void Win32UpdaterDlg::selectDevice(int index) {
    // An index the list does not have is ignored.
    const int count = int(SendMessageW(device_list_, CB_GETCOUNT, 0, 0));
    if (index >= 0 && index < count)
        SendMessageW(device_list_, CB_SETCURSEL, WPARAM(index), 0);
}

void Win32UpdaterDlg::showProgress(int percent) {
    // An unchanged percent costs no repaint.
    if (percent == progress_percent_)
        return;
    progress_percent_ = percent;
    SendMessageW(progress_bar_, PBM_SETPOS, WPARAM(percent), 0);
    InvalidateRect(hwnd_, &percent_box_, TRUE);
}

void Win32UpdaterDlg::appendLog(const DfuLogRecord& r) {
    // A new run's log starts over, numbers included.
    if (r.clearFirst) {
        // Step numbering starts over at 1 with the emptied log.
        SetWindowTextW(log_view_, L"");
        log_step_number_ = 1;
    }
    auto put = [&](const std::wstring& s, COLORREF colour, int points) {
        // Each piece is appended by putting the caret at the end, giving the empty selection its
        // format, then replacing it with the text.
        const int end = GetWindowTextLengthW(log_view_);
        SendMessageW(log_view_, EM_SETSEL, WPARAM(end), LPARAM(end));
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                    CFM_CHARSET;
        cf.crTextColor = colour;
        // yHeight is in twips, 20 per point, so 11 points are 220.
        cf.yHeight = points * 20;
        cf.bCharSet = language() == 0 ? GB2312_CHARSET : DEFAULT_CHARSET;
        wcsncpy(cf.szFaceName, face_.c_str(), LF_FACESIZE - 1);
        SendMessageW(log_view_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        SendMessageW(log_view_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(s.c_str()));
    };
    auto rgb = [](const Rgb& c) { return RGB(c.r, c.g, c.b); };
    int points = 11;
    // Level 0 is plain 11-point text. Level 1 is a numbered step at 13 points. Level 2 and deeper
    // get ": ", one "= " per level past 2, then "=> ": level 4 gives ": = = => ".
    if (r.level >= 1) {
        points = 13;
        if (r.level == 1) {
            put(std::to_wstring(log_step_number_++) + L".", rgb(logcolor::stepNumber), points);
        } else {
            std::wstring mark = L": ";
            for (int i = 2; i < r.level; ++i)
                mark += L"= ";
            put(mark + L"=> ", rgb(logcolor::subStepMark), points);
        }
    }
    if (!r.text.empty())
        put(wideOf(r.text), rgb(r.color), r.level == 1 ? 13 : 11);
    if (r.withElapsed) {
        // An elapsed time of zero or less shows as 0.
        const double seconds = r.elapsedMs > 0 ? double(r.elapsedMs) / 1000.0 : 0.0;
        put(L" (" + wideOf(trimmedDecimal(seconds)) + L"s)", rgb(logcolor::grey), 11);
    }
    // Step lines always end their line; other records only when lineBreak asks. "\r" ends a
    // paragraph in the rich edit.
    if (r.level == 1 || r.lineBreak)
        put(L"\r", RGB(100, 100, 100), 11);
    // Scrolled to the bottom, so the newest record stays in view.
    SendMessageW(log_view_, WM_VSCROLL, SB_BOTTOM, 0);
}
