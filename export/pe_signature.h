// Authenticode signatures of exported updaters. A signature lives in the PE
// file's attribute certificate table, which the security entry of the
// optional header's data directory locates (a file offset and a size).
// Signing tools put the table at the very end of the file, pad the file
// before it with zeros to a multiple of 8 bytes, and rewrite two header
// fields: that entry and the optional header's CheckSum. Everything else
// before the table, the payload included, is covered by the signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"

namespace pe_signature {

enum class TableError {
    None,
    OutOfRange,  // the entry's offset or size lies outside the file or in its headers
    NotAtEnd,    // the table does not end the file: something was appended after it
};
const char* tableErrorText(TableError e);

struct Table {
    bool present = false;  // false: no PE program, or one without a certificate table
    size_t offset = 0;     // where the table starts in the file
    size_t size = 0;
    size_t checksumAt = 0;  // file offset of the optional header's CheckSum
    size_t securityAt = 0;  // file offset of the security entry
};

// Finds the certificate table of `file`. A file whose PE headers cannot be
// read whole is no program this reader knows and has none (None, not present).
TableError findTable(const Bytes& file, Table& out);

// The PE checksum of the first `len` bytes as a linker or signing tool
// computes it: 16-bit words folded, plus the length, with the CheckSum field
// and the security entry counted as zero.
uint32_t peChecksum(const Bytes& file, size_t len, const Table& t);

// Whether `stored`, the payload's checksum byte, matches the bytes before
// `end - 4` as the export wrote them: the security entry empty, and the
// CheckSum field as the template had it (zero, the template's own checksum
// or the value signing left).
bool writtenSumMatches(const Bytes& file, const Table& t, size_t end, size_t templateEnd,
                       uint8_t stored);

// Where the payload of a signed file may end: the table's offset, or up to 7
// zero bytes before it (the padding signing adds to an unaligned file),
// nearest the table first.
size_t payloadEndCandidates(const Bytes& file, const Table& t, size_t ends[8]);

// The common name of the certificate that signed the table's first
// signature, where this build can read one; empty otherwise.
std::string signerName(const Bytes& file, const Table& t);

}  // namespace pe_signature
