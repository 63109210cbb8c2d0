/*
 * Opens the run's record file as a handle to a disk file and appends each line under a lock over
 * the whole file: move to the end, write, flush, and on any failure cut the file back to the end
 * offset found before the write. isStandardOutputFile compares the file's volume serial and file
 * index with those of the standard output and error handles. hostName gives the DNS host name as
 * UTF-8.
 */
#include <windows.h>

#include <chrono>
#include <thread>

#include "record_file.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

// The message ends with the system's error number, as "the file could not be locked (error 33)".
std::string systemError(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Write access, not append-only, so that a line written in part can be cut
// off again; every writer appends at the end under the lock. A pipe or a
// device is not a record file.
HANDLE openForAppend(const std::string& path, std::string& error) {
    // OPEN_ALWAYS creates the file when it is missing; read and write sharing lets other programs
    // hold it open at the same time.
    HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = systemError("the system refused the file");
        return h;
    }
    // The type is checked on the opened handle itself, so the object checked is the one later
    // written to.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        error = "not a regular file (records are appended to a plain file)";
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Locks from offset zero over the largest range (both halves MAXDWORD), so the lock covers the
// file however far it grows; the unlock must give the same range and the same OVERLAPPED.
bool lockWhole(HANDLE h, OVERLAPPED& whole, const std::function<bool()>& giveUp,
               std::string& error) {
    for (;;) {
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole))
            return true;
        // Any failure other than a lock held elsewhere ends the wait at once.
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            error = systemError("the file could not be locked");
            return false;
        }
        if (giveUp && giveUp()) {
            error = "stopped while another program held the file's lock";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The volume serial and the 64-bit file index name one file, whatever path or link reached it.
bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x {}, y {};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool isStandardOutputFile(const std::string& path) {
    // Access 0 asks only for the file's information; all three sharing modes let it open while
    // others hold the file.
    HANDLE file = CreateFileW(wideOf(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool same = false;
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE out = GetStdHandle(which);
        // Only disk files are compared: a console or a pipe is never the record file.
        same = same || (out != nullptr && out != INVALID_HANDLE_VALUE &&
                        GetFileType(out) == FILE_TYPE_DISK && sameFile(out, file));
    }
    CloseHandle(file);
    return same;
}

RecordFile::~RecordFile() {
    close();
}

void RecordFile::close() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool RecordFile::open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> turn(turn_);
    close();
    HANDLE h = openForAppend(path, error);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool RecordFile::append(const std::string& line, std::string& error,
                        const std::function<bool()>& giveUp) {
    // The file's lock belongs to the handle, which every thread here
    // shares: it keeps other programs out, this turn keeps the threads apart.
    std::lock_guard<std::mutex> turn(turn_);
    if (handle_ == -1) {
        error = "the record file is not open";
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole = {};
    if (!lockWhole(h, whole, giveUp, error))
        return false;
    LARGE_INTEGER end = {};
    DWORD written = 0;
    // The end is found under the lock, so a line another program added just before is not
    // overwritten; `end` keeps that offset for the cut below.
    const bool ok = SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END) &&
                    WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr) &&
                    written == line.size() && FlushFileBuffers(h);
    if (!ok) {
        error = systemError("the line was not written whole");
        // Only whole lines stay: the next line must not join a fragment.
        if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
            error += "; the part written could not be removed";
    }
    // Same range and OVERLAPPED as the lock; the handle stays open for the next line.
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    return ok;
}

std::string hostName() {
    wchar_t name[256] = {};
    // One character short of the buffer, so the name always ends with a zero.
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return utf8Of(name);
}

}  // namespace platform
