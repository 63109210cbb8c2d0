// Messages between the simulated hidapi in a client process and the bus in
// keltodfu-sim: a 32-bit little-endian length, then the body. Every field
// read from the socket is bounds-checked: a malformed message fails.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

enum class SimOp : uint8_t {
    Hello = 1,  // pid
    Enumerate,  // vid, pid -> count, interfaces
    Open,       // path -> handle
    Write,      // handle, bytes -> result
    Read,       // handle, length, timeout -> result, bytes
    Close,      // handle
    String,     // handle, which -> ok, text
};

// Largest message body either side accepts.
constexpr uint32_t SIM_MAX_MESSAGE = 1u << 20;

class WireWriter {
public:
    WireWriter& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    WireWriter& u16(uint16_t v) {
        appendLe16(b_, v);
        return *this;
    }
    WireWriter& u32(uint32_t v) {
        appendLe32(b_, v);
        return *this;
    }
    WireWriter& i32(int32_t v) { return u32(uint32_t(v)); }
    WireWriter& bytes(const uint8_t* p, size_t n);
    WireWriter& bytes(const Bytes& v) { return bytes(v.data(), v.size()); }
    WireWriter& str(const std::string& s) {
        return bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    const Bytes& body() const { return b_; }

private:
    Bytes b_;
};

class WireReader {
public:
    explicit WireReader(const Bytes& body) : b_(body) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    Bytes bytes();
    std::string str();
    // False once any read ran past the end.
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == b_.size(); }

private:
    bool need(size_t n);
    const Bytes& b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Blocking whole-message I/O on a stream socket; false on a closed socket,
// an I/O error or a length above SIM_MAX_MESSAGE.
bool simSendMessage(int fd, const Bytes& body);
bool simReceiveMessage(int fd, Bytes& body);
