// Holder of one loaded firmware image: file or in-memory load, validation,
// file CRC-32, change detection and version comparison, plus the scrambling
// helpers used by the updater payload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "bytes.h"
#include "crc32.h"
#include "image_check.h"

class DfuProgram {
public:
    // The largest image file: its size is announced in 32 bits.
    static constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFu;

    std::string file_path;
    Bytes file_datas;
    size_t file_datas_size = 0;
    uint32_t file_datas_crc32 = 0;
    DfuProgramHead dfu_head;
    std::string pg_hash_str;
    std::filesystem::file_time_type file_mtime{};

    bool loadProgramFile(const std::string& path);
    bool reloadProgramFile();
    // Header parse and digest check; sets dfu_head and, on success, pg_hash_str.
    bool checkProgramFile(const Bytes& datas, DigestRule rule = DigestRule::Required);
    // In-memory load. The updater's form passes DigestRule::IfPresent: an
    // image that ends before its digest is taken unchecked.
    bool setAndCheckProgramDatas(const Bytes& datas, DigestRule rule = DigestRule::Required);
    void clear();
    bool isExist() const { return file_datas_size > 0; }
    // 0 unchanged, 1 modified, -1 missing, -2 the check itself failed.
    int checkFileChanged() const;
    bool checkVersion(const Bytes& version) const;

    // Why the last load or check failed (None after a success).
    ImageError lastError() const { return last_error; }

    // Payload helpers: XOR scrambling with the one-byte key and masked size words.
    static Bytes encodeDatas(const Bytes& datas);
    Bytes getEncodeDatas() const;
    static Bytes encodeSize(int64_t size);
    static std::pair<bool, uint32_t> decodeSize(const Bytes& bytes);
    bool setAndCheckEncodeDatas(const Bytes& encoded);

private:
    bool take(Bytes&& datas, DigestRule rule);

    ImageError last_error = ImageError::None;
};
