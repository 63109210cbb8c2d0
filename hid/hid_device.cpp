#include "hid_device.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "device_name.h"

#include "hid_open_error.h"
#include "hidapi_global.h"
#include "hidraw_descriptor.h"
#include "lock_name.h"
#include "ms_clock.h"
#include "report_descriptor.h"
#include "report_frame.h"

namespace {

// Closes a hidapi device once no write or read uses it.
void closeUnused(hid_device* dev, std::mutex& writeMutex, std::mutex& readMutex) {
    if (!dev)
        return;
    std::scoped_lock both(writeMutex, readMutex);
    hid_close(dev);
}

// Bound of the reports dropped on open, should a device never stop sending.
constexpr int kMaxStaleReports = 256;

// hidapi keeps the system's error number of the failed open call.
OpenError openErrorOf(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return OpenError::PermissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenError::Gone;
        default:
            return OpenError::DeviceRefused;
    }
}

}  // namespace

bool HidDevice::open(const std::string& path) {
    open_error_ = OpenResult{};
    auto fail = [this](OpenError e, std::string detail = {}) {
        open_error_ = OpenResult{e, std::move(detail)};
        return false;
    };
    std::optional<LockName> name = lockNameForPath(path);
    if (!name)
        return fail(OpenError::PathRefused);
    lock_.release();
    switch (lock_.acquire(name->name)) {
        case platform::InterfaceLock::Result::Taken:
            break;
        case platform::InterfaceLock::Result::Busy:
            return fail(OpenError::Busy);
        case platform::InterfaceLock::Result::Error:
            return fail(OpenError::LockUnavailable);
    }
    closeUnused(device_.exchange(nullptr), write_mutex_, read_mutex_);
    hid_device* dev = nullptr;
    int saved = 0;
    std::string text;
    {
        std::lock_guard<std::mutex> global(hidapiGlobalMutex());
        errno = 0;
        dev = hid_open_path(path.c_str());
        saved = errno;
        // The global text is replaced by the next call: copied while held.
        if (!dev) {
            const wchar_t* w = hid_error(nullptr);
            text = w ? wideToUtf8(w) : std::string();
            saved = platform::hidOpenErrno(saved, w);
        }
    }
    if (!dev)
        return fail(openErrorOf(saved), text);
    hid_set_nonblocking(dev, 1);
    // Reports still pending on the interface answer an earlier holder's
    // requests, never this one's: dropped before the first request.
    uint8_t stale[REPORT_CHUNK_LEN + 1];
    for (int i = 0; i < kMaxStaleReports && hid_read(dev, stale, sizeof stale) > 0; ++i) {
    }
    // The frame kind changes only with the open interface, never on a failed
    // open that leaves the previous interface in use. hidraw paths never say
    // "col"; there the descriptor tells whether reports carry an identifier.
    Bytes descriptor;
    collection_ = name->collection || (platform::readHidrawDescriptor(path, descriptor) &&
                                       descriptorDeclaresReportIds(descriptor));
    device_ = dev;
    return true;
}

void HidDevice::close() {
    closeUnused(device_.exchange(nullptr), write_mutex_, read_mutex_);
    lock_.release();
}

bool HidDevice::send_datas(const Bytes& request) {
    if (request.empty())
        return false;
    for (size_t pos = 0; pos < request.size(); pos += REPORT_CHUNK_LEN) {
        if (pos > 0) {
            // Never two frames within the same clock millisecond.
            const int64_t start = platform::monotonicMs();
            while (platform::monotonicMs() - start < 1) {
            }
        }
        const size_t len = std::min(REPORT_CHUNK_LEN, request.size() - pos);
        std::lock_guard<std::mutex> guard(write_mutex_);
        hid_device* dev = device_.load();
        if (!dev)
            return false;
        const Bytes frame = buildReportFrame(request.data() + pos, len, collection_.load());
        if (hid_write(dev, frame.data(), frame.size()) != int(frame.size()))
            return false;
    }
    return true;
}

int HidDevice::readChunk(hid_device* dev, uint8_t* buf, size_t len, int64_t deadline) {
    const int64_t left = std::max<int64_t>(0, deadline - platform::monotonicMs());
    int got = hid_read_timeout(dev, buf, len, int(std::min<int64_t>(left, 0x7FFFFFFF)));
    if (got < 0 && left > 0) {
        // A gone device fails at once; pace the retries instead of spinning
        // until the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

ReadResult HidDevice::read_once_package(int timeoutMs) {
    // The whole report is one chunk of 64 bytes: a shorter report (another
    // kind of interface) does not count, as for a read of fewer bytes.
    return read_once_package(timeoutMs, int(REPORT_CHUNK_LEN));
}

ReadResult HidDevice::read_once_package(int timeoutMs, int count) {
    ReadResult r;
    if (count <= 0)
        return r;
    const size_t n = size_t(count);
    const int64_t deadline = platform::monotonicMs() + std::max(timeoutMs, 0);
    Bytes buf(n, 0);
    size_t pos = 0;
    for (;;) {
        const size_t chunk = std::min(REPORT_CHUNK_LEN, n - pos);
        int got;
        {
            std::lock_guard<std::mutex> guard(read_mutex_);
            hid_device* dev = device_.load();
            if (!dev)
                break;
            got = readChunk(dev, buf.data() + pos, chunk, deadline);
        }
        // Only a report that filled the whole chunk counts.
        if (got == int(chunk))
            pos += chunk;
        if (pos >= n || platform::monotonicMs() >= deadline)
            break;
    }
    if (pos >= n) {
        r.status = ReadResult::OK;
        r.datas = std::move(buf);
    } else {
        r.status = ReadResult::TIMEOUT;
    }
    return r;
}
