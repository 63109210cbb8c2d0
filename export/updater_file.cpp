/*
 * Builds exported updater files and reads them back. The write checks the image and title, reads
 * the template, strips any signature from it, appends the payload with payload::appendPayload, and
 * writes the result beside the target before renaming it over. The read takes the file whole,
 * finds any certificate table, reads the payload at the file's end or before the table and its
 * padding, then validates the image and decodes the title. transferRefusal and acceptImage reuse
 * the update engine's and the image holder's checks, so export and updater refuse the same cases.
 */
#include "updater_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/update_engine.h"
#include "file_bytes.h"
#include "file_path.h"
#include "gb2312.h"
#include "pe_signature.h"

namespace updater_file {

namespace fs = std::filesystem;

// The trailing return covers a value outside the enumerators.
const char* writeErrorText(WriteError e) {
    switch (e) {
        case WriteError::None:
            return "written";
        case WriteError::NoImage:
            return "no firmware image is loaded";
        case WriteError::TemplateUnreadable:
            return "the updater template cannot be read";
        case WriteError::TitleNotGb2312:
            return "the title holds a character that GB2312 cannot encode";
        case WriteError::TitleTooLong:
            return "the title is longer than 128 bytes in GB2312";
        case WriteError::SettingOutOfRange:
            return "a setting does not fit its field";
        case WriteError::TargetUnwritable:
            return "the target file cannot be written";
        case WriteError::TargetIsAnInput:
            return "the target is the firmware image or the updater template itself";
        case WriteError::TransferRefused:
            return "an updater with these settings could never send this image";
        case WriteError::TemplateNotForTarget:
            return "the updater template is not a program of the chosen system";
    }
    return "unknown error";
}

// The length is that of the plain record, taken before payload::scramble turns it into the
// returned bytes.
std::pair<size_t, Bytes> getCfgEncodeBytes(const payload::Settings& s) {
    Bytes record;
    if (!payload::buildSettingsRecord(s, record))
        return {0, {}};
    return {record.size(), payload::scramble(record)};
}

namespace {

// `error` receives the reader's code on success too, None then.
bool readWhole(const std::string& path, Bytes& out, FileReadError* error = nullptr) {
    // An updater file holds at most a 32-bit image besides its template.
    const FileReadError e = readRegularFile(path, UINT32_MAX, out);
    if (error)
        *error = e;
    return e == FileReadError::None;
}

// Written beside the target and renamed over it, so that a failure never
// leaves a half-written updater under the target's name. False with the
// system's reason in `why`.
bool writeExecutable(const std::string& path, const Bytes& data, std::string& why) {
    const fs::path target = filePath(path);
    // The rename would replace a device node or a folder's entry with a file.
    std::error_code st;
    // When the status cannot be read or the target does not exist the write goes ahead; only an
    // existing entry that is not a regular file is refused.
    const fs::file_status status = fs::status(target, st);
    if (!st && fs::exists(status) && !fs::is_regular_file(status)) {
        why = fs::is_directory(status) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    fs::path temp = target;
    // The temporary file is the target's name plus ".part", truncated if it already exists.
    temp += ".part";
    {
        // errno is cleared first, so a value left by an earlier call is not reported as this
        // failure's reason.
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            why = errno != 0 ? std::strerror(errno) : "the file cannot be created";
            return false;
        }
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // Closing flushes the data, so a failed flush is caught by the check that follows, which
        // also removes the partial file.
        out.close();
        if (!out) {
            why = errno != 0 ? std::strerror(errno) : "the file cannot be written";
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // perm_options::add keeps the existing bits and adds read and run for all, and write for the
    // owner.
    fs::permissions(temp,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec |
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::add, ec);
    // The rename runs only once the permissions are set; on either failure the message is taken
    // before ec is reused to remove the temporary file.
    if (!ec)
        fs::rename(temp, target, ec);
    if (ec) {
        why = ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

// Checks run before anything is written: no image, a title GB2312 cannot encode or needs more than
// OUT_EXE_TITLE_MAX_LEN bytes for, an unreadable template; a setting that does not fit is found
// only while appending.
WriteError outputDfuExe(const std::string& templatePath, const std::string& outPath,
                        const std::string& titleUtf8, const Bytes& image,
                        const payload::Settings& s, std::string* why) {
    if (image.empty())
        return WriteError::NoImage;
    std::string title;
    if (!platform::utf8ToGb2312(titleUtf8, title))
        return WriteError::TitleNotGb2312;
    // Cutting would split a two-byte character and garble the shown title.
    if (title.size() > payload::OUT_EXE_TITLE_MAX_LEN)
        return WriteError::TitleTooLong;
    Bytes out;
    if (!readWhole(templatePath, out))
        return WriteError::TemplateUnreadable;
    // A signed template's signature would end up inside the updater, where
    // no system checks it and no signing tool finds it: the template goes
    // in unsigned, as its linker wrote it.
    pe_signature::Table signature;
    // Only a table that findTable accepts is stripped; a template whose table is out of range or
    // not at the end goes in unchanged.
    if (pe_signature::findTable(out, signature) == pe_signature::TableError::None &&
        signature.present) {
        // Truncating at the offset drops the table, and zeroing the security entry and the
        // CheckSum undoes the two header fields signing rewrites; zero padding before the table
        // stays.
        out.resize(signature.offset);
        std::fill_n(out.begin() + ptrdiff_t(signature.securityAt), 8, uint8_t(0));
        std::fill_n(out.begin() + ptrdiff_t(signature.checksumAt), 4, uint8_t(0));
    }
    if (!payload::appendPayload(out, Bytes(title.begin(), title.end()), image, s))
        return WriteError::SettingOutOfRange;
    std::string reason;
    if (!writeExecutable(outPath, out, reason)) {
        if (why)
            *why = reason;
        return WriteError::TargetUnwritable;
    }
    return WriteError::None;
}

std::string transferRefusal(const payload::Settings& s, uint64_t imageSize) {
    EngineConfig c;
    // Values are clamped into int, negatives to -1, so the engine still reports them; e.g. a
    // buffer of 5000000000 becomes 0x7FFFFFFF.
    c.sectorSize = int(std::clamp<int64_t>(s.device_buff_size, -1, 0x7FFFFFFF));
    c.transferIntervalMs = int(std::clamp<int64_t>(s.trans_wait, -1, 0x7FFFFFFF));
    switch (UpdateEngine::checkTransfer(c, imageSize)) {
        case SettingsError::None:
        // An empty image is no refusal here: outputDfuExe reports it as NoImage.
        case SettingsError::NoImage:
            return {};
        case SettingsError::SectorSize:
            return "the device buffer size must be greater than 0";
        case SettingsError::Interval:
            return "the transfer interval must not be negative";
        case SettingsError::TooManySectors:
            return strFormat(
                "the image of %llu bytes needs %llu sectors at a buffer of %d bytes, more than "
                "the %llu an acknowledgement can number; choose a larger buffer",
                (unsigned long long)imageSize,
                (unsigned long long)UpdateEngine::sectorsFor(imageSize, c.sectorSize), c.sectorSize,
                (unsigned long long)UpdateEngine::MAX_SECTORS);
    }
    return {};
}

bool acceptImage(const Bytes& image, DfuProgram& out, std::string* why) {
    // IfPresent checks the digest only when the image holds one, as the updater does.
    if (out.setAndCheckProgramDatas(image, DigestRule::IfPresent))
        return true;
    if (why)
        *why = std::string("image refused: ") + imageErrorText(out.lastError());
    return false;
}

namespace {

// The payload before the certificate table of a signed file: right before
// it, or before the zeros signing padded the file with.
payload::ReadError readSignedPayload(const Bytes& file, const pe_signature::Table& t,
                                     payload::Contents& c) {
    size_t ends[8];
    const size_t count = pe_signature::payloadEndCandidates(file, t, ends);
    payload::ReadError last = payload::ReadError::None;
    // Ends are tried nearest the table first and the first that reads without error wins; the
    // checksum callback binds the end being tried, so writtenSumMatches sums the bytes before that
    // end.
    for (size_t i = 0; i < count; ++i) {
        const size_t end = ends[i];
        const payload::ReadError e = payload::readPayloadBefore(
            file, end,
            [&](uint8_t stored, size_t templateEnd) {
                return pe_signature::writtenSumMatches(file, t, end, templateEnd, stored);
            },
            c);
        if (e == payload::ReadError::None)
            return e;
        last = e;
    }
    // The reason for the end past all zeros: the trailer's own, unless its
    // last byte happens to be zero.
    return last;
}

}  // namespace

bool loadPayloadBytes(const Bytes& file, Loaded& out, std::string* why) {
    pe_signature::Table table;
    const pe_signature::TableError te = pe_signature::findTable(file, table);
    // A table out of range or not at the end fails the whole read before the payload is looked at.
    if (te != pe_signature::TableError::None) {
        if (why)
            *why = pe_signature::tableErrorText(te);
        return false;
    }
    payload::Contents c;
    const payload::ReadError e =
        table.present ? readSignedPayload(file, table, c) : payload::readPayload(file, c);
    if (e != payload::ReadError::None) {
        if (why)
            *why = payload::readErrorText(e);
        return false;
    }
    // isSigned, signer and settings are filled before the image check, so they are already set in
    // `out` when acceptImage refuses.
    out.isSigned = table.present;
    out.signer = table.present ? pe_signature::signerName(file, table) : std::string();
    out.settings = c.settings;
    if (!acceptImage(c.image, out.image, why))
        return false;
    // An empty title keeps DEFAULT_TITLE; a title that does not decode from GB2312 also keeps it,
    // with titleValid false.
    out.title = DEFAULT_TITLE;
    out.titleValid = true;
    if (!c.title.empty()) {
        std::string utf8;
        out.titleValid = platform::gb2312ToUtf8(std::string(c.title.begin(), c.title.end()), utf8);
        if (out.titleValid)
            out.title = utf8;
    }
    return true;
}

bool loadPayload(const std::string& path, Loaded& out, std::string* why) {
    Bytes file;
    // Preset to NotFound, so an empty path, which is never read, reports that code.
    FileReadError e = FileReadError::NotFound;
    if (path.empty() || !readWhole(path, file, &e)) {
        if (why)
            *why = std::string("the file cannot be read (") + fileReadErrorText(e) + ")";
        return false;
    }
    return loadPayloadBytes(file, out, why);
}

}  // namespace updater_file
