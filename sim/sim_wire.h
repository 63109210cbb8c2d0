// Messages between the simulated hidapi in a client process and the bus in
// keltodfu-sim: a 32-bit little-endian length, then the body. Every field
// read from the socket is bounds-checked: a malformed message fails. A
// message goes out in one send, and one receive takes every message waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"

enum class SimOp : uint8_t {
    Hello = 1,  // pid
    Enumerate,  // vid, pid -> count, interfaces
    Open,       // path -> handle
    Write,      // handle, bytes -> result (the client reads it later; see below)
    Read,       // handle, length, timeout -> result, bytes
    Close,      // handle
    String,     // handle, which -> ok, text
    Sync,       // -> nothing; the results of the writes before it come first
    Control,    // command text -> ok, answer (devices plugged in and out)
};

// Largest message body either side accepts.
constexpr uint32_t SIM_MAX_MESSAGE = 1u << 20;

// A client does not wait for a write's result: it reads the results of its
// writes before the reply of its next other request, and sends Sync when
// this many are unread. The server sends write results only with such a
// reply, so that a run of writes costs one send on its side. A write refused
// since the connection's last other request fails a read or string request
// on its handle at once, as its client learns of it only with that reply.
constexpr size_t SIM_MAX_POSTED_WRITES = 64;

// Receives either side tries without waiting before it waits for a message:
// a wait and its wake-up cost more than these while messages come quickly.
constexpr int SIM_POLLS_BEFORE_WAIT = 10;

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
// Appends the length and `body` to `out`, for several messages in one send;
// false for a body above SIM_MAX_MESSAGE.
bool simAppendMessage(Bytes& out, const Bytes& body);
bool simSendBytes(int fd, const Bytes& data);

// The receiving end of one connection: splits what the socket delivers into
// messages, so that one receive usually yields a whole message or several.
class SimMessageReader {
public:
    // `pollsFirst`: receives tried without waiting before one that waits.
    explicit SimMessageReader(int pollsFirst = 0) : polls_(pollsFirst) {}
    // The next message, receiving only when no whole one is buffered; false
    // on a closed socket, an I/O error or a length above SIM_MAX_MESSAGE.
    bool next(int fd, Bytes& body);
    // A whole message is buffered: next() returns it without waiting.
    bool hasMessage() const;

private:
    static constexpr size_t CHUNK = 64 * 1024;
    int polls_;
    Bytes buf_;  // received bytes in [begin_, end_)
    size_t begin_ = 0;
    size_t end_ = 0;
};
