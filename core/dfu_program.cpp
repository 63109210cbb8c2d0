/*
 * Loads a firmware image from a file or from memory and validates its header and digest. It keeps
 * the bytes with their size, CRC-32, header and digest text, and for files also the modification
 * time that checkFileChanged compares later. loadProgramFile and setAndCheckProgramDatas start
 * with clear, and last_error records why the last load or check failed. The payload helpers
 * combine data and size words with payload's key, and setAndCheckEncodeDatas runs encodeDatas to
 * decode before the normal in-memory check.
 */
#include "dfu_program.h"

#include <fstream>
#include <system_error>

#include "file_path.h"
#include "image_file.h"
#include "payload.h"

namespace fs = std::filesystem;

void DfuProgram::clear() {
    file_path.clear();
    file_datas.clear();
    file_datas_crc32 = 0;
    file_datas_size = 0;
    dfu_head.clear();
    pg_hash_str.clear();
}

bool DfuProgram::checkProgramFile(const Bytes& datas, DigestRule rule) {
    // Checks only: the bytes are not kept, dfu_head is handed to validateImage to fill, and the
    // digest text is cleared on failure.
    last_error = validateImage(datas.data(), datas.size(), dfu_head, pg_hash_str, rule);
    if (last_error != ImageError::None)
        pg_hash_str.clear();
    return last_error == ImageError::None;
}

bool DfuProgram::take(Bytes&& datas, DigestRule rule) {
    uint32_t sum = 0;
    // validateImage also hands back the CRC-32 of the bytes through `sum`.
    last_error = validateImage(datas.data(), datas.size(), dfu_head, pg_hash_str, rule, &sum);
    if (last_error != ImageError::None) {
        pg_hash_str.clear();
        return false;
    }
    file_datas_crc32 = sum;
    file_datas_size = datas.size();
    // Moved last, after its size was read.
    file_datas = std::move(datas);
    return true;
}

bool DfuProgram::loadProgramFile(const std::string& path) {
    clear();
    std::error_code ec;
    // The time is read before the scan, so a write during the load shows up later as a change. A
    // failed time read fails an otherwise good load.
    auto mtime = fs::last_write_time(filePath(path), ec);
    ImageFileScan scan;
    // The announcement carries the file size in 32 bits.
    last_error = scanImageFile(path, ImageFileMode::Load, MAX_FILE_SIZE, scan);
    if (last_error == ImageError::None && ec)
        last_error = ImageError::Unreadable;
    if (last_error != ImageError::None)
        return false;
    dfu_head = scan.head;
    pg_hash_str = std::move(scan.hash_hex);
    file_datas_crc32 = scan.crc32;
    file_datas_size = scan.bytes.size();
    file_datas = std::move(scan.bytes);
    file_path = path;
    file_mtime = mtime;
    return true;
}

bool DfuProgram::reloadProgramFile() {
    // Copied first because loadProgramFile clears file_path before it uses its argument; passing
    // file_path itself would hand it an emptied string.
    std::string path = file_path;
    return loadProgramFile(path);
}

bool DfuProgram::setAndCheckProgramDatas(const Bytes& datas, DigestRule rule) {
    clear();
    Bytes copy = datas;
    // A copy is validated, so `datas` is untouched. The second clear drops whatever validation
    // left in dfu_head.
    if (!take(std::move(copy), rule)) {
        clear();
        return false;
    }
    return true;
}

int DfuProgram::checkFileChanged() const {
    std::error_code ec;
    if (file_path.empty())
        return -1;
    bool exists = fs::exists(filePath(file_path), ec);
    if (ec)
        return -2;
    if (!exists)
        return -1;
    // Something else in the file's place (a folder, say) is a change, whatever
    // times the system gives it.
    if (!fs::is_regular_file(filePath(file_path), ec) || ec)
        return 1;
    auto mtime = fs::last_write_time(filePath(file_path), ec);
    if (ec)
        return -2;
    // Any difference in time, earlier or later, counts as modified.
    return mtime == file_mtime ? 0 : 1;
}

bool DfuProgram::checkVersion(const Bytes& version) const {
    DfuProgramHeadVersion dev;
    // A version that setVersionDatas refuses never matches.
    if (!dev.setVersionDatas(version))
        return false;
    const DfuProgramHeadVersion& own = dfu_head.ih_ver;
    return dev.iv_major == own.iv_major && dev.iv_minor == own.iv_minor &&
           dev.iv_revision == own.iv_revision && dev.iv_build_num == own.iv_build_num;
}

Bytes DfuProgram::encodeDatas(const Bytes& datas) {
    return payload::scramble(datas);
}

Bytes DfuProgram::getEncodeDatas() const {
    if (!isExist())
        return {};
    return encodeDatas(file_datas);
}

Bytes DfuProgram::encodeSize(int64_t size) {
    // A negative size gives an empty result rather than a wrapped word.
    if (size < 0)
        return {};
    // Masked to 32 bits, as the size words of the payload are.
    Bytes out;
    appendLe32(out, uint32_t(size) ^ payload::ENCODE_KEY_VALUE);
    return out;
}

std::pair<bool, uint32_t> DfuProgram::decodeSize(const Bytes& bytes) {
    // Fewer than four bytes gives {false, 0}; bytes after the fourth are ignored.
    if (bytes.size() < 4)
        return {false, 0};
    return {true, readLe32(bytes.data()) ^ payload::ENCODE_KEY_VALUE};
}

bool DfuProgram::setAndCheckEncodeDatas(const Bytes& encoded) {
    // Empty input is refused before any decoding.
    if (encoded.empty())
        return false;
    Bytes plain = encodeDatas(encoded);
    return setAndCheckProgramDatas(plain);
}
