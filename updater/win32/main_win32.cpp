// KELTODfu.exe: the standalone updater as a plain Win32 program. Everything
// it needs comes from the payload at the end of its own program file.
#include "win32_dlg.h"  // windows.h first

#include <commctrl.h>

#include "exe_path.h"
#include "payload_startup.h"
#include "texts.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&icc);
    updater_file::Loaded loaded;
    if (!readUpdaterPayload(platform::executablePath(), loaded)) {
        updaterMessageBox(nullptr, getText(TXT_CHECK_FAILED), getText(TXT_LOAD_CHECK),
                          MB_OK | MB_ICONERROR);
        return 1;
    }
    Win32UpdaterDlg dlg(instance, loaded);
    if (!dlg.create(show))
        return 1;
    return dlg.run();
}
