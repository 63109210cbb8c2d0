// The updater's only window as a plain Win32 program: firmware facts, the
// device list, progress with its percent, start/stop and version buttons,
// the coloured log (a rich-edit control) and the settings line. A thin view:
// the session decides and hands it states and log records; workers reach it
// through post(), which queues the task and wakes the window thread with a
// posted message.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater_file.h"
#include "updater_session.h"

// UTF-8 to the wide text of the Windows calls.
std::wstring wideOf(const std::string& utf8);

// The system's message box with the buttons named in the updater's language
// and room for its caption. Returns the button pressed (IDOK, IDYES, IDNO).
int updaterMessageBox(HWND owner, const std::string& text, const std::string& caption,
                      UINT type);

class Win32UpdaterDlg : private UpdaterView {
public:
    // `loaded` must outlive the window.
    Win32UpdaterDlg(HINSTANCE instance, const updater_file::Loaded& loaded);
    ~Win32UpdaterDlg() override;
    Win32UpdaterDlg(const Win32UpdaterDlg&) = delete;
    Win32UpdaterDlg& operator=(const Win32UpdaterDlg&) = delete;

    bool create(int show);
    // The message loop; returns when the window is gone.
    int run();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void createFonts();
    void destroyFonts();
    // A length given at 96 DPI on this window's screen.
    int px(int length) const { return MulDiv(length, dpi_, 96); }
    // A DPI change (another monitor, another scale): fonts and layout anew.
    void onDpiChanged(int dpi, const RECT& suggested);
    void createControls();
    void layoutControls();
    void paint(HDC dc);
    void paintFirmwarePanel(HDC dc);
    void paintSettingsLine(HDC dc);
    void drawStartButton(const DRAWITEMSTRUCT& d);
    void onCommand(int id, int code);
    void requestClose();
    void runPostedTasks();
    int textWidth(HFONT font, const std::wstring& text) const;
    int textHeight(HFONT font) const;

    // The session's view.
    void showState(UpdaterState state) override;
    void showDevices(const std::vector<std::string>& names, int selected) override;
    void selectDevice(int index) override;
    void showProgress(int percent) override;
    void appendLog(const DfuLogRecord& record) override;
    void post(std::function<void()> task) override;

    HINSTANCE instance_;
    const updater_file::Loaded& loaded_;
    HWND hwnd_ = nullptr;
    HWND progress_bar_ = nullptr, device_list_ = nullptr, version_button_ = nullptr,
         start_button_ = nullptr, device_label_ = nullptr, log_view_ = nullptr,
         tooltip_ = nullptr;
    HICON app_icon_ = nullptr, app_icon_small_ = nullptr, start_icon_ = nullptr,
          stop_icon_ = nullptr;
    std::wstring face_;  // the face of every text: Latin or CJK by language
    HFONT font_ui_ = nullptr, font_small_ = nullptr, font_small_bold_ = nullptr,
          font_medium_ = nullptr, font_medium_bold_ = nullptr, font_large_bold_ = nullptr;
    HBRUSH version_brush_ = nullptr;
    int dpi_ = 96;  // of the screen the window is on
    int width_ = 0, height_ = 0;
    RECT version_box_{}, hash_line_{}, percent_box_{}, settings_line_{};
    std::wstring settings_full_;  // the settings line unelided, its tooltip

    int progress_percent_ = 0;
    int log_step_number_ = 1;
    bool running_ = false;
    bool asking_ = false;  // the closing question is open

    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    HWND post_target_ = nullptr;  // under tasks_mutex_: workers read it
    UpdaterSession session_;  // last: its workers end before the rest goes
};
