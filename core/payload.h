// The updater payload: the bytes appended to the updater template (title,
// scrambled image, scrambled settings, masked sizes, additive checksum), its
// writer and its reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "bytes.h"

namespace payload {

// The two scrambling constants shared by the writer (tool) and the reader
// (updater). Changing either makes every exported updater unreadable.
constexpr uint8_t encode_key = 0x6B;
constexpr uint32_t ENCODE_KEY_VALUE = 0x4B454C54u;

constexpr size_t OUT_EXE_TITLE_MAX_LEN = 128;
constexpr size_t TRAILER_LEN = 12;
constexpr size_t SETTINGS_FIXED_LEN = 13;

// The six update settings carried to the updater. Wide types so that the
// writer can refuse values that do not fit their fields.
struct Settings {
    int64_t usb_vid = 0;
    int64_t usb_pid = 0;
    int64_t language = 0;
    int64_t device_buff_size = 0;
    int64_t trans_wait = 0;
    std::string usb_filter;  // UTF-8

    bool operator==(const Settings& o) const {
        return usb_vid == o.usb_vid && usb_pid == o.usb_pid && language == o.language &&
               device_buff_size == o.device_buff_size && trans_wait == o.trans_wait &&
               usb_filter == o.usb_filter;
    }
};

// XOR of every byte with encode_key; the same call unscrambles.
Bytes scramble(const Bytes& datas);
void scrambleInPlace(uint8_t* data, size_t len);

// One's complement of the byte sum modulo 2^32.
uint32_t calcCheckSumCrc(const uint8_t* data, size_t len);
inline uint32_t calcCheckSumCrc(const Bytes& b) {
    return calcCheckSumCrc(b.data(), b.size());
}

// Plain settings record; false when a value does not fit its field.
bool buildSettingsRecord(const Settings& s, Bytes& record);

// Appends title, scrambled image and settings, masked sizes and checksum to
// `out`, which holds the template bytes on entry. `titleGb2312` is the title
// already encoded; it is cut or padded to 128 bytes. False (and `out` left as
// it was) when a setting does not fit its field.
bool appendPayload(Bytes& out, const Bytes& titleGb2312, const Bytes& image, const Settings& s);

// What the reader takes out of an exported file.
struct Contents {
    Bytes title;  // bytes before the first zero of the title field; empty: default title
    Settings settings;
    Bytes image;  // unscrambled
};

// Why a payload was refused; the updater shows one error for all of them.
enum class ReadError {
    None,
    TooShort,
    BadChecksum,
    SizesOutOfRange,
    SettingsTooShort,
    EmptyImage,
};

const char* readErrorText(ReadError e);

// Checks and decodes the payload at the end of a whole exported file, in the
// updater's order of checks. The image itself is not validated here.
ReadError readPayload(const Bytes& file, Contents& out);

// Whether the stored checksum byte matches the bytes before the payload's
// last four as the writer wrote them, given where the template ended (a
// signature rewrites header fields of the template after the export).
using SumCheck = std::function<bool(uint8_t stored, size_t templateEnd)>;

// The payload that ends at `end` rather than at the end of the file (a
// signed file: the bytes from `end` on are its signature). The sizes are
// checked before the checksum, which `sumMatches` judges.
ReadError readPayloadBefore(const Bytes& file, size_t end, const SumCheck& sumMatches,
                            Contents& out);

}  // namespace payload
