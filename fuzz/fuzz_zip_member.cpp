// Package member names and whole packages on arbitrary bytes: a contained
// path never leaves the target folder, and unpacking writes only below it.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string>

#include "unpack_zip.h"
#include "zip_member_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string p = containedMemberPath(name);
    // An empty result means the name was refused. Any other result must be relative, must not end
    // in '/', and must hold no backslash or NUL byte.
    if (!p.empty() && (p.front() == '/' || p.back() == '/' || p.find('\\') != std::string::npos ||
                       p.find('\0') != std::string::npos))
        __builtin_trap();
    // Splits the path at each '/' and requires every part to be a real name. "a//b" yields an
    // empty part, and "a/../b" yields "..", and both trap.
    for (size_t at = 0; !p.empty() && at <= p.size();) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            __builtin_trap();
        at = end + 1;
    }
    // One temporary folder serves the whole run. Each input empties and recreates its "t"
    // subfolder, so files left by an earlier input are never counted as this input's writes.
    static QTemporaryDir outer;
    const QString target = outer.filePath(QStringLiteral("t"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    unpackZipArchive(QByteArray(reinterpret_cast<const char*>(data), int(size)), target,
                     QStringLiteral("KELTODFUTool"), QString());
    // The iterator lists only the outer folder's direct entries, hidden ones included. Any entry
    // other than the target itself means unpacking wrote beside the target instead of below it.
    QDirIterator it(outer.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext())
        if (it.next() != target)
            __builtin_trap();
    return 0;
}
