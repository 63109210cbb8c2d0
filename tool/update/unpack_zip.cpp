/*
 * Reads an update package from its bytes with libzip and either lists what it would write or
 * writes it under a target folder. Both paths open the archive from memory with consistency
 * checks. scanMembers then walks every member once: it rejects symbolic links and unnamed files,
 * contains each path, marks executables and finds the program member. Only after that scan
 * succeeds does unpackZipArchive create folders and write files, each through extractFile, so a
 * refused package leaves nothing on disk. The archive handle is discarded, never written back.
 */
#include "unpack_zip.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <memory>
#include <vector>

#include "zip_member_path.h"

namespace {

struct ZipCloser {
    // zip_discard closes without writing any change, which fits an archive opened read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};

// One scanned member: its archive index, its contained path and what is needed to create it. size
// is 0 when the archive recorded none, and the bytes read must match it exactly.
struct Member {
    zip_uint64_t index = 0;
    std::string contained;
    bool folder = false;
    bool executable = false;
    zip_uint64_t size = 0;
};

// Unix mode bits of a member, when the archive recorded them.
bool unixMode(zip_t* z, zip_uint64_t index, zip_uint32_t& mode) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return false;
    // The upper 16 bits of Unix external attributes hold the file mode, for example 0100755 for an
    // executable regular file.
    mode = attributes >> 16;
    return true;
}

bool extractFile(zip_t* z, const Member& m, const QString& path, QString& error) {
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(z, m.index, 0),
                                                         zip_fclose);
    if (!in) {
        error = QStringLiteral("cannot read member ") + QString::fromStdString(m.contained);
        return false;
    }
    // A temporary file renamed into place: a running program of the same name
    // is replaced, not overwritten in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    // The loop copies 64 KiB at a time until zip_fread returns 0 at the member's end.
    char buf[64 * 1024];
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
        if (n < 0) {
            error = QStringLiteral("damaged member ") + QString::fromStdString(m.contained);
            return false;
        }
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (out.write(buf, n) != n) {
            error = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    // A member that delivers more or fewer bytes than its recorded size is refused; the
    // uncommitted QSaveFile then discards its temporary file.
    if (total != m.size) {
        error = QStringLiteral("short member ") + QString::fromStdString(m.contained);
        return false;
    }
    // Permissions are fixed rather than copied: owner read/write and group/other read, plus
    // execute for all three when the member is executable.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (m.executable)
        perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    out.setPermissions(perms);
    if (!out.commit()) {
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr openArchive(const QByteArray& archive) {
    zip_error_t err;
    zip_error_init(&err);
    // Flag 0 leaves the buffer unowned by the source, so archive must outlive the handle; both
    // callers pass their own argument, which does.
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &err);
    // ZIP_CHECKCONS makes the open run extra consistency checks on the archive's directory.
    ZipPtr z(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr);
    zip_error_fini(&err);
    if (!z && source)
        zip_source_free(source);  // still ours when the open failed
    return z;
}

// Every member checked before the first one is written: (members, program
// path relative to the target, error).
bool scanMembers(zip_t* z, const std::string& progName, const std::string& progSuffix,
                 std::vector<Member>& members, QString& program, QString& error) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // A member whose name cannot be read cannot be contained, so the whole package is refused.
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = QStringLiteral("unreadable member");
            return false;
        }
        Member m;
        m.index = zip_uint64_t(i);
        m.folder = isFolderMember(st.name);
        m.contained = containedMemberPath(st.name);
        m.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        zip_uint32_t mode = 0;
        if (unixMode(z, m.index, mode)) {
            // The archive's Unix mode, whatever system reads it: 0120000 is a link.
            if ((mode & 0170000) == 0120000) {
                error = QStringLiteral("symbolic link member ") + QString::fromUtf8(st.name);
                return false;
            }
            // Any of the three execute bits marks the member executable.
            m.executable = (mode & 0111) != 0;
        }
        // A path that is empty once contained is skipped for a folder but refused for a file.
        if (m.contained.empty()) {
            if (m.folder)
                continue;  // "/" or "../": nothing to make
            error = QStringLiteral("member without a usable name: ") + QString::fromUtf8(st.name);
            return false;
        }
        // If several members qualify as the program, the last one scanned is kept.
        if (!m.folder && isProgramMember(m.contained, progName, progSuffix)) {
            program = QString::fromStdString(m.contained);
            m.executable = true;
        }
        members.push_back(std::move(m));
    }
    return true;
}

}  // namespace

PackageListing inspectZipArchive(const QByteArray& archive, const QString& programName,
                                 const QString& programSuffix) {
    PackageListing listing;
    ZipPtr z = openArchive(archive);
    if (!z) {
        listing.error = QStringLiteral("not a zip archive");
        return listing;
    }
    std::vector<Member> members;
    if (!scanMembers(z.get(), programName.toStdString(), programSuffix.toStdString(), members,
                     listing.program, listing.error))
        return listing;
    for (const Member& m : members) {
        // The top name is the text before the first '/', or the whole path when there is none. For
        // example, "tool_V1.2.034/tool" gives "tool_V1.2.034".
        const QString top = QString::fromStdString(m.contained.substr(0, m.contained.find('/')));
        if (!listing.top.contains(top))
            listing.top << top;
    }
    // The top names are filled even when no program is found.
    if (listing.program.isEmpty()) {
        listing.error = QStringLiteral("no program in the package");
        return listing;
    }
    listing.ok = true;
    return listing;
}

UnpackResult unpackZipArchive(const QByteArray& archive, const QString& targetFolder,
                              const QString& programName, const QString& programSuffix) {
    UnpackResult result;
    ZipPtr z = openArchive(archive);
    if (!z) {
        result.error = QStringLiteral("not a zip archive");
        return result;
    }
    std::vector<Member> members;
    QString program;
    if (!scanMembers(z.get(), programName.toStdString(), programSuffix.toStdString(), members,
                     program, result.error))
        return result;
    // program is relative to the target; result.program holds it joined to targetFolder.
    if (!program.isEmpty())
        result.program = QDir(targetFolder).filePath(program);

    QDir target(targetFolder);
    for (const Member& m : members) {
        const QString path = target.filePath(QString::fromStdString(m.contained));
        if (m.folder) {
            // mkpath also succeeds when the folder already exists, so a folder member that repeats
            // one is harmless.
            if (!QDir().mkpath(path)) {
                result.error = QStringLiteral("cannot make folder ") + path;
                return result;
            }
            continue;
        }
        // Parents are made for files too, since an archive need not list a file's folders before
        // it.
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            result.error = QStringLiteral("cannot make folder for ") + path;
            return result;
        }
        if (!extractFile(z.get(), m, path, result.error))
            return result;
    }
    // This check runs after writing, so a package without a program has its files written yet is
    // reported as failed.
    if (result.program.isEmpty()) {
        result.error = QStringLiteral("no program in the package");
        return result;
    }
    result.ok = true;
    return result;
}
