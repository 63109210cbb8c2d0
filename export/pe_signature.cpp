/*
 * Locates a PE file's attribute certificate table and recomputes what signing changes, so that the
 * payload of a signed updater can be found and its checksum byte checked. findTable reads the DOS,
 * COFF and optional headers into a Table that holds the table's place and the file offsets of the
 * CheckSum field and the security entry. The other functions take that Table and, through
 * unsignedByte, count both fields as zero.
 */
#include "pe_signature.h"

namespace pe_signature {

namespace {

constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr size_t COFF_HEADER_LEN = 20;
constexpr size_t CHECKSUM_OFFSET = 64;  // in the optional header, both forms
constexpr size_t SECURITY_INDEX = 4;    // of the data directory
constexpr size_t DIRECTORY_ENTRY_LEN = 8;
constexpr size_t CERTIFICATE_HEADER_LEN = 8;  // WIN_CERTIFICATE before its data

// True when offset `i` lies in the `len` bytes from `at`; e.g. at 216 and len 4 cover 216 to 219.
bool inField(size_t i, size_t at, size_t len) {
    return i >= at && i < at + len;
}

// The byte at `i` as the unsigned template had it, except for the CheckSum.
uint8_t unsignedByte(const Bytes& file, const Table& t, size_t i) {
    if (inField(i, t.checksumAt, 4) || inField(i, t.securityAt, DIRECTORY_ENTRY_LEN))
        return 0;
    return file[i];
}

}  // namespace

// The trailing return covers a value outside the enumerators, which the switch does not list.
const char* tableErrorText(TableError e) {
    switch (e) {
        case TableError::None:
            return "no fault";
        case TableError::OutOfRange:
            return "the signature's certificate table lies outside the file or in its headers";
        case TableError::NotAtEnd:
            return "the signature's certificate table does not end the file: data follows it";
    }
    return "unknown error";
}

TableError findTable(const Bytes& file, Table& out) {
    // Reset first, so every early return leaves `present` false and both field offsets zero.
    out = Table{};
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return TableError::None;
    // The value at 0x3C is the PE header's file offset; 64-bit arithmetic keeps pe + 24 from
    // wrapping, and the size check below keeps the signature, the optional header length and the
    // magic inside the file.
    const uint64_t pe = readLe32(&file[0x3C]);
    const uint64_t optional = pe + 4 + COFF_HEADER_LEN;
    if (optional + 2 > file.size() || file[pe] != 'P' || file[pe + 1] != 'E' ||
        file[pe + 2] != 0 || file[pe + 3] != 0)
        return TableError::None;
    const uint16_t optionalLen = readLe16(&file[pe + 4 + 16]);
    const uint16_t magic = readLe16(&file[optional]);
    uint64_t countAt = 0;
    // 92 and 108 are where NumberOfRvaAndSizes sits in the PE32 and PE32+ optional headers; the
    // data directory follows it.
    if (magic == PE32_MAGIC)
        countAt = 92;
    else if (magic == PE32_PLUS_MAGIC)
        countAt = 108;
    else
        return TableError::None;
    const uint64_t directoryAt = countAt + 4;
    const uint64_t securityEnd = directoryAt + (SECURITY_INDEX + 1) * DIRECTORY_ENTRY_LEN;
    // For PE32 the directory starts at 96 and the security entry spans optional-header bytes 128
    // to 135, so securityEnd is 136: the header must declare at least 136 bytes and more than 4
    // directory entries.
    if (optionalLen < securityEnd || optional + optionalLen > file.size() ||
        readLe32(&file[optional + countAt]) <= SECURITY_INDEX)
        return TableError::None;

    const size_t securityAt = size_t(optional + directoryAt + SECURITY_INDEX * DIRECTORY_ENTRY_LEN);
    const uint64_t offset = readLe32(&file[securityAt]);
    const uint64_t size = readLe32(&file[securityAt + 4]);
    // An all-zero security entry is an unsigned program: no table and no error.
    if (offset == 0 && size == 0)
        return TableError::None;
    // Both field offsets are set before the range checks, so they are filled even when OutOfRange
    // or NotAtEnd is returned.
    out.checksumAt = size_t(optional + CHECKSUM_OFFSET);
    out.securityAt = securityAt;
    // 32-bit values in 64 bits: the sum cannot wrap.
    if (size < CERTIFICATE_HEADER_LEN || offset < optional + optionalLen ||
        offset + size > file.size())
        return TableError::OutOfRange;
    // Bytes after the table's end make the table not the file's last part.
    if (offset + size != file.size())
        return TableError::NotAtEnd;
    out.present = true;
    out.offset = size_t(offset);
    out.size = size_t(size);
    return TableError::None;
}

// Adds little-endian 16-bit words, folding the carry back after each addition, then adds the
// length. Example: bytes FF FF 02 00, neither field among them, give 0xFFFF, then 0x10001 folded
// to 0x0002, plus length 4: 6. An odd last byte counts as a word's low half.
uint32_t peChecksum(const Bytes& file, size_t len, const Table& t) {
    uint64_t sum = 0;
    for (size_t i = 0; i < len; i += 2) {
        uint32_t word = unsignedByte(file, t, i);
        if (i + 1 < len)
            word |= uint32_t(unsignedByte(file, t, i + 1)) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + len);
}

bool writtenSumMatches(const Bytes& file, const Table& t, size_t end, size_t templateEnd,
                       uint8_t stored) {
    // Refuses an end past the file or below 4, a template end past `end`, and a CheckSum field not
    // wholly inside the template.
    if (end > file.size() || end < 4 || templateEnd > end || t.checksumAt + 4 > templateEnd)
        return false;
    uint8_t sum = 0;
    // A byte sum modulo 256 over everything before the last 4 bytes ahead of `end`, with both
    // fields counted as zero.
    for (size_t i = 0; i + 4 < end; ++i)
        sum = uint8_t(sum + unsignedByte(file, t, i));
    // The CheckSum counted as zero above; each value the template may have had.
    const uint32_t candidates[] = {0, readLe32(&file[t.checksumAt]),
                                   peChecksum(file, templateEnd, t)};
    for (uint32_t c : candidates) {
        // Adds the candidate's four bytes and compares the complement; e.g. a sum of 0x10 with
        // candidate 0 matches a stored 0xEF.
        const uint8_t withField = uint8_t(sum + (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF) +
                                          (c >> 24 & 0xFF));
        if (uint8_t(~withField) == stored)
            return true;
    }
    return false;
}

// Example: a table at 1000 with bytes 997 to 999 zero and 996 not gives 1000, 999, 998, 997 and a
// count of 4; at most 8 ends are listed and the walk stops at the file's start.
size_t payloadEndCandidates(const Bytes& file, const Table& t, size_t ends[8]) {
    size_t count = 0;
    size_t end = t.offset;
    ends[count++] = end;
    while (count < 8 && end > 0 && file[end - 1] == 0)
        ends[count++] = --end;
    return count;
}

}  // namespace pe_signature
