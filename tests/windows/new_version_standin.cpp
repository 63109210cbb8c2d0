// Stands in for a newer tool in the Windows self-update test: says in
// ..\started.txt, beside its own folder, that it started and where.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    wchar_t exe[MAX_PATH];
    wchar_t cwd[MAX_PATH];
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0 || GetCurrentDirectoryW(MAX_PATH, cwd) == 0)
        return 1;
    std::wstring folder(exe);
    folder.erase(folder.find_last_of(L'\\'));
    FILE* f = _wfopen((folder + L"\\..\\started.txt").c_str(), L"w");
    if (!f)
        return 1;
    std::fwprintf(f, L"new version started in %ls\n", cwd);
    std::fclose(f);
    return 0;
}
