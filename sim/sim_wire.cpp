#include "sim_wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

WireWriter& WireWriter::bytes(const uint8_t* p, size_t n) {
    u32(uint32_t(n));
    b_.insert(b_.end(), p, p + n);
    return *this;
}

bool WireReader::need(size_t n) {
    // pos_ <= size always holds, so the subtraction cannot wrap.
    if (!ok_ || b_.size() - pos_ < n)
        ok_ = false;
    return ok_;
}

uint8_t WireReader::u8() {
    return need(1) ? b_[pos_++] : 0;
}

uint16_t WireReader::u16() {
    if (!need(2))
        return 0;
    uint16_t v = readLe16(&b_[pos_]);
    pos_ += 2;
    return v;
}

uint32_t WireReader::u32() {
    if (!need(4))
        return 0;
    uint32_t v = readLe32(&b_[pos_]);
    pos_ += 4;
    return v;
}

Bytes WireReader::bytes() {
    uint32_t n = u32();
    if (!need(n))
        return {};
    Bytes v(b_.begin() + long(pos_), b_.begin() + long(pos_ + n));
    pos_ += n;
    return v;
}

std::string WireReader::str() {
    Bytes v = bytes();
    return std::string(v.begin(), v.end());
}

namespace {

bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool recvAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

}  // namespace

bool simSendMessage(int fd, const Bytes& body) {
    if (body.size() > SIM_MAX_MESSAGE)
        return false;
    uint8_t head[4];
    writeLe32(head, uint32_t(body.size()));
    return sendAll(fd, head, 4) && sendAll(fd, body.data(), body.size());
}

bool simReceiveMessage(int fd, Bytes& body) {
    uint8_t head[4];
    if (!recvAll(fd, head, 4))
        return false;
    const uint32_t n = readLe32(head);
    if (n > SIM_MAX_MESSAGE)
        return false;
    body.resize(n);
    return recvAll(fd, body.data(), n);
}
