#include <windows.h>
// windows.h first: shellapi.h and tlhelp32.h need its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "process.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

// One argument quoted as the C runtime's command-line parser reads it back:
// backslashes double only before a quote, quotes get a backslash.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool endsWithNoCase(const std::wstring& s, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    return s.size() >= n &&
           CompareStringOrdinal(s.c_str() + s.size() - n, int(n), suffix, int(n), TRUE) ==
               CSTR_EQUAL;
}

// The program file to start: a path as given, a bare name searched for as
// Windows does. Only .exe and .com files are programs: CreateProcess would
// hand a batch file to cmd.exe, which reads its arguments as commands.
bool programFile(const std::string& program, std::wstring& file) {
    std::wstring wide;
    if (program.empty() || !utf8ToWide(program, wide))
        return false;
    if (wide.find_first_of(L"\\/:") == std::wstring::npos) {
        wchar_t found[MAX_PATH];
        const DWORD n = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
        if (n == 0 || n >= MAX_PATH)
            return false;
        wide.assign(found, n);
    }
    if (!endsWithNoCase(wide, L".exe") && !endsWithNoCase(wide, L".com"))
        return false;
    file = std::move(wide);
    return true;
}

// Starts the program; the caller closes the returned process handle.
HANDLE start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workDir, DWORD flags, bool outputToStderr = false) {
    std::wstring file;
    if (!programFile(program, file))
        return nullptr;
    std::wstring line;
    appendQuoted(line, file);
    for (const std::string& a : args) {
        std::wstring w;
        if (!utf8ToWide(a, w))
            return nullptr;
        line += L' ';
        appendQuoted(line, w);
    }
    std::wstring dir;
    if (!workDir.empty() && !utf8ToWide(workDir, dir))
        return nullptr;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    BOOL inherit = FALSE;
    if (outputToStderr) {
        // The child's output handles are this process's error output, passed
        // on by inheritance.
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        for (HANDLE h : {si.hStdInput, si.hStdError}) {
            if (h && h != INVALID_HANDLE_VALUE)
                SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        inherit = TRUE;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, inherit,
                        flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

struct ProcInfo {
    std::wstring name;
    DWORD parent = 0;
};

std::map<DWORD, ProcInfo> listProcesses() {
    std::map<DWORD, ProcInfo> procs;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return procs;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        procs[e.th32ProcessID] = ProcInfo{e.szExeFile, e.th32ParentProcessID};
    CloseHandle(snap);
    return procs;
}

// The user (SID) a process runs as; empty when it cannot be read.
std::vector<unsigned char> userOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    std::vector<unsigned char> sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID p = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        const DWORD len = GetLengthSid(p);
        sid.assign(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + len);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

int runAndWait(const std::string& program, const std::vector<std::string>& args,
               bool outputToStderr) {
    HANDLE h = start(program, args, {}, 0, outputToStderr);
    if (!h)
        return -1;
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    const bool ok = GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return ok ? int(code) : -1;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir) {
    HANDLE h = start(program, args, workDir, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    if (!h)
        return false;
    CloseHandle(h);
    return true;
}

bool startScriptDetached(const std::string& script, const std::string& workDir) {
    std::wstring file, dir;
    if (script.empty() || !utf8ToWide(script, file) ||
        (!workDir.empty() && !utf8ToWide(workDir, dir)))
        return false;
    // The shell's "open" of a batch file runs it in cmd.exe; the path is never
    // parsed as a command line.
    const HINSTANCE r = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr,
                                      dir.empty() ? nullptr : dir.c_str(), SW_HIDE);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

std::vector<std::string> runningProgramNames() {
    std::vector<std::string> names;
    for (auto& [pid, info] : listProcesses()) {
        (void)pid;
        if (!info.name.empty())
            names.push_back(utf8Of(info.name));
    }
    return names;
}

int killProcessesNamed(const std::string& name) {
    std::wstring wanted;
    if (name.empty() || !utf8ToWide(name, wanted))
        return 0;
    const DWORD self = GetCurrentProcessId();
    const std::vector<unsigned char> me = userOf(GetCurrentProcess());
    const auto procs = listProcesses();
    std::multimap<DWORD, DWORD> children;
    for (auto& [pid, info] : procs)
        children.emplace(info.parent, pid);
    // Image names compare without regard to case, as the system's do.
    std::vector<DWORD> todo;
    for (auto& [pid, info] : procs) {
        if (CompareStringOrdinal(info.name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL)
            todo.push_back(pid);
    }
    // The whole tree below each match goes too, as a forced tree kill does;
    // process 0 is the idle process, which every orphan names as parent.
    std::set<DWORD> targets;
    while (!todo.empty()) {
        const DWORD pid = todo.back();
        todo.pop_back();
        if (pid == 0 || pid == self || !targets.insert(pid).second)
            continue;
        auto range = children.equal_range(pid);
        for (auto c = range.first; c != range.second; ++c)
            todo.push_back(c->second);
    }
    int count = 0;
    for (DWORD pid : targets) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!h)
            continue;
        // Only processes of this user, as on Linux.
        if (!me.empty() && userOf(h) == me && TerminateProcess(h, 1))
            ++count;
        CloseHandle(h);
    }
    return count;
}

}  // namespace platform
