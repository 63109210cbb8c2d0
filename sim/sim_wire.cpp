#include "sim_wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

bool simAppendMessage(Bytes& out, const Bytes& body) {
    if (body.size() > SIM_MAX_MESSAGE)
        return false;
    appendLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

bool simSendBytes(int fd, const Bytes& data) {
    return sendAll(fd, data.data(), data.size());
}

bool simSendMessage(int fd, const Bytes& body) {
    Bytes message;
    message.reserve(4 + body.size());
    return simAppendMessage(message, body) && simSendBytes(fd, message);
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

bool SimMessageReader::hasMessage() const {
    const size_t have = end_ - begin_;
    // A length above the limit counts as ready: next() fails on it at once.
    return have >= 4 &&
           (readLe32(&buf_[begin_]) > SIM_MAX_MESSAGE || have - 4 >= readLe32(&buf_[begin_]));
}

bool SimMessageReader::next(int fd, Bytes& body) {
    for (;;) {
        const size_t have = end_ - begin_;
        size_t need = 4;
        if (have >= 4) {
            const uint32_t n = readLe32(&buf_[begin_]);
            if (n > SIM_MAX_MESSAGE)
                return false;
            // have >= 4, so the subtraction cannot wrap.
            if (have - 4 >= n) {
                const auto first = buf_.begin() + long(begin_ + 4);
                body.assign(first, first + long(n));
                begin_ += 4 + size_t(n);
                if (begin_ == end_) {
                    begin_ = end_ = 0;
                    // A large message's room is given back once it is read.
                    if (buf_.size() > CHUNK)
                        Bytes(CHUNK).swap(buf_);
                }
                return true;
            }
            need = 4 + size_t(n);
        }
        // The partial message moves to the front, and the buffer grows to
        // hold it whole: at most SIM_MAX_MESSAGE and its length.
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, have);
            begin_ = 0;
            end_ = have;
        }
        if (buf_.size() < std::max(need, CHUNK))
            buf_.resize(std::max(need, CHUNK));
        // A few tries without waiting first: the peer's next message mostly
        // follows within microseconds, sooner than a wait and wake-up take.
        ssize_t r;
        for (int tries = 0;; ++tries) {
            const bool poll = tries < polls_;
            r = ::recv(fd, buf_.data() + end_, buf_.size() - end_, poll ? MSG_DONTWAIT : 0);
            if (r >= 0 || (errno != EINTR && !(poll && (errno == EAGAIN || errno == EWOULDBLOCK))))
                break;
        }
        if (r <= 0)
            return false;
        end_ += size_t(r);
    }
}
