#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "process.h"
#include "shell.h"

namespace platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// file:// URI with every byte outside the unreserved set and '/' escaped.
std::string fileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        // ASCII only: a locale's isalnum could let single-byte letters through.
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

bool openPath(const std::string& path) {
    if (path.empty())
        return false;
    // Paths are handed over as single arguments and never through a shell.
    if (isExecutableFile(path)) {
        std::string program = path.find('/') == std::string::npos ? "./" + path : path;
        if (startDetached(program, {}))
            return true;
        // Execute bits without a program behind them (every file on a FAT or
        // NTFS mount has them): the document goes to the desktop instead.
    }
    return openDocument(path);
}

bool openDocument(const std::string& path) {
    if (path.empty())
        return false;
    // "--" is not understood by xdg-open, so a relative path that could read as
    // an option is anchored first.
    std::string arg = path[0] == '-' ? "./" + path : path;
    return startDetached("xdg-open", {arg});
}

bool showInFileManager(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    int rc = runAndWait("dbus-send",
                        // A short reply limit: this runs on the window thread.
                        {"--session", "--print-reply", "--reply-timeout=3000",
                         "--dest=org.freedesktop.FileManager1", "--type=method_call",
                         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                         "array:string:" + fileUri(path), "string:"});
    if (rc == 0)
        return true;
    auto slash = path.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return openPath(folder);
}

}  // namespace platform
