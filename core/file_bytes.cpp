/*
 * Reads a whole file into memory only after the file system has shown it to be a regular file
 * within the caller's limit. regularFileSize checks without opening anything. readRegularFile
 * calls it first, sizes the buffer once and reads exactly that many bytes; every failure, thrown
 * ones included, becomes a FileReadError with an empty result.
 */
#include "file_bytes.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "file_path.h"
namespace fs = std::filesystem;

FileReadError regularFileSize(const std::string& path, uint64_t maxSize, uint64_t& size) {
    size = 0;
    std::error_code ec;
    const fs::file_status st = fs::status(filePath(path), ec);
    // A missing path is told apart before the error code is consulted, so it is reported as
    // NotFound rather than Unreadable.
    if (path.empty() || st.type() == fs::file_type::not_found)
        return FileReadError::NotFound;
    if (ec)
        return FileReadError::Unreadable;
    // Opening a pipe would block until a writer comes; a folder cannot be read.
    if (st.type() != fs::file_type::regular)
        return FileReadError::NotRegular;
    const uintmax_t n = fs::file_size(filePath(path), ec);
    if (ec)
        return FileReadError::Unreadable;
    if (n > maxSize)
        return FileReadError::TooLarge;
    size = n;
    return FileReadError::None;
}

FileReadError readRegularFile(const std::string& path, uint64_t maxSize, Bytes& out) {
    out.clear();
    uint64_t size = 0;
    const FileReadError e = regularFileSize(path, maxSize, size);
    if (e != FileReadError::None)
        return e;
    try {
        std::ifstream in(filePath(path), std::ios::binary);
        if (!in)
            return FileReadError::Unreadable;
        out.resize(size_t(size));
        // A file that shrank after its size was taken gives a short read and is refused as
        // Unreadable; an empty file skips the read.
        if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size))) {
            out.clear();
            return FileReadError::Unreadable;
        }
        // A file that grew since its size was taken is read only up to it.
    } catch (const std::bad_alloc&) {
        out.clear();
        return FileReadError::OutOfMemory;
    } catch (const std::exception&) {
        out.clear();
        return FileReadError::Unreadable;
    }
    return FileReadError::None;
}

const char* fileReadErrorText(FileReadError e) {
    switch (e) {
        case FileReadError::None:
            return "read";
        case FileReadError::NotFound:
            return "file not found";
        case FileReadError::NotRegular:
            return "not a regular file";
        case FileReadError::TooLarge:
            return "file too large";
        case FileReadError::OutOfMemory:
            return "not enough memory to read the whole file";
        case FileReadError::Unreadable:
            return "file cannot be read";
    }
    return "";
}
