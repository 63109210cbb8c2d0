#include "sim_bus.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sha256.h"

namespace {

std::string defaultPath(const SimDeviceDescription& s, uint32_t instance, int index) {
    std::string mi = s.interface_number >= 0 ? strFormat("&mi_%02x", s.interface_number) : "";
    return strFormat(
        "\\\\?\\hid#vid_%04x&pid_%04x%s%s#7&%08x&0&%04x#"
        "{4d1e55b2-f16f-11cf-88cb-001111000030}",
        unsigned(s.vid), unsigned(s.pid), mi.c_str(), s.collection ? "&col01" : "", instance,
        unsigned(index));
}

// On Windows each top-level collection of an interface is a device of its
// own: the receiver's second one (report 11) has the first one's path with
// "&col02". Empty for any other path.
std::string secondCollectionPath(const std::string& path) {
    const size_t col = path.find("&col01#");
    if (col == std::string::npos)
        return {};
    std::string second = path;
    second.replace(col, 6, "&col02");
    return second;
}

int64_t msOf(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Keeps the last ones, as the device model keeps its frames.
void keepTime(std::vector<int64_t>& times, int64_t ms) {
    if (times.size() >= SimDevice::FRAME_HISTORY)
        times.erase(times.begin(), times.begin() + SimDevice::FRAME_HISTORY / 2);
    times.push_back(ms);
}

}  // namespace

SimBus& simBus() {
    // Paths carry the process id, so that buses of different processes
    // never share interface lock names.
    static SimBus bus{uint32_t(::getpid())};
    return bus;
}

SimBus::SimBus(uint32_t instance) : instance_(instance) {
    // OpenSSL sets itself up on the first thread that hashes and keeps some
    // of that in the thread's state: let it be this one, which lives as long
    // as the process, rather than the timer thread that checks images.
    sha256PrepareLibrary();
}

SimBus::~SimBus() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
        shut_ = true;
    }
    timer_cv_.notify_all();
    cv_.notify_all();
    if (timer_.joinable())
        timer_.join();
}

int SimBus::addDevice(const SimDeviceDescription& desc) {
    std::lock_guard<std::mutex> lock(m_);
    const int id = int(devices_.size());
    Device d;
    d.desc = desc;
    const std::string path = desc.path.empty() ? defaultPath(desc, instance_, id) : desc.path;
    d.model = std::make_unique<SimDevice>(desc, path);
    if (!desc.port_unknown)
        d.port = desc.port.empty() ? "1-" + std::to_string(id + 1) : desc.port;
    devices_.push_back(std::move(d));
    cv_.notify_all();
    return id;
}

void SimBus::reset() {
    std::lock_guard<std::mutex> lock(m_);
    devices_.clear();
    handles_.clear();
    timed_.clear();
    cv_.notify_all();
}

int SimBus::deviceCount() const {
    std::lock_guard<std::mutex> lock(m_);
    return int(devices_.size());
}

bool SimBus::isPresent(const Device& d) const {
    return !d.unplugged && d.model->present();
}

bool SimBus::present(int id) const {
    std::lock_guard<std::mutex> lock(m_);
    return id >= 0 && size_t(id) < devices_.size() && isPresent(devices_[size_t(id)]);
}

SimDeviceDescription SimBus::description(int id) const {
    std::lock_guard<std::mutex> lock(m_);
    if (id < 0 || size_t(id) >= devices_.size())
        return {};
    return devices_[size_t(id)].desc;
}

bool SimBus::handleAlive(const Handle& h) const {
    if (h.device < 0 || size_t(h.device) >= devices_.size())
        return false;
    const Device& d = devices_[size_t(h.device)];
    return isPresent(d) && d.epoch == h.epoch;
}

std::string SimBus::lowestFreePath(int device) const {
    const SimDeviceDescription& desc = devices_[size_t(device)].desc;
    for (int n = 0;; ++n) {
        const std::string path = defaultPath(desc, instance_, n);
        bool taken = false;
        for (size_t i = 0; i < devices_.size() && !taken; ++i)
            taken = int(i) != device && isPresent(devices_[i]) && devices_[i].model->path() == path;
        for (auto it = handles_.begin(); it != handles_.end() && !taken; ++it)
            taken = it->second.path == path;
        if (!taken)
            return path;
    }
}

SimInterfaceInfo SimBus::infoOf(const Device& d) const {
    SimInterfaceInfo i;
    i.path = d.model->path();
    i.vid = d.desc.vid;
    i.pid = d.desc.pid;
    i.serial = d.desc.serial;
    i.manufacturer = d.desc.manufacturer;
    i.product = d.desc.product;
    i.interface_number = d.desc.interface_number;
    i.report_ids = d.desc.collection;
    i.port = d.port;
    if (d.desc.kind == SimKind::Plain) {
        i.usage_page = 0x0001;  // generic desktop: mouse
        i.usage = 0x0002;
    }
    return i;
}

std::vector<SimInterfaceInfo> SimBus::enumerate(uint16_t vid, uint16_t pid) const {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<SimInterfaceInfo> out;
    if (shut_)
        return out;
    for (const Device& d : devices_) {
        if (!isPresent(d))
            continue;
        if ((vid == 0 || vid == d.desc.vid) && (pid == 0 || pid == d.desc.pid)) {
            out.push_back(infoOf(d));
            // hidapi's hidraw backend lists a node once per top-level
            // collection of its descriptor: the second collection (report
            // identifier 11) under the same path.
            if (d.desc.collection && d.model->path().rfind("/dev/hidraw", 0) == 0) {
                out.push_back(out.back());
                out.back().usage = 2;
            }
            // Windows lists each collection under a path of its own.
            const std::string second = secondCollectionPath(d.model->path());
            if (d.desc.collection && !second.empty()) {
                out.push_back(out.back());
                out.back().path = second;
                out.back().usage = 2;
            }
        }
    }
    return out;
}

uint32_t SimBus::open(const std::string& path, int owner, int* error) {
    std::lock_guard<std::mutex> lock(m_);
    auto fail = [error](int e) {
        if (error)
            *error = e;
        return 0u;
    };
    if (shut_)
        return fail(ENOENT);
    for (size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = devices_[i];
        const bool second = d.desc.collection && path == secondCollectionPath(d.model->path());
        if (!isPresent(d) || (d.model->path() != path && !second))
            continue;
        if (d.desc.open == SimOpen::Denied)
            return fail(EACCES);
        if (d.desc.open == SimOpen::Refused)
            return fail(EIO);
        Handle h;
        h.device = int(i);
        h.epoch = d.epoch;
        h.owner = owner;
        h.path = path;
        h.second_collection = second;
        if (!second) {
            if (!d.held.empty())
                h.queue.push_back(std::move(devices_[i].held));
            devices_[i].held.clear();
        }
        uint32_t id = next_handle_++;
        if (next_handle_ == 0)
            next_handle_ = 1;
        handles_[id] = std::move(h);
        return id;
    }
    return fail(ENOENT);
}

int SimBus::write(uint32_t handle, const uint8_t* data, size_t len) {
    std::unique_lock<std::mutex> lock(m_);
    auto it = handles_.find(handle);
    if (shut_ || it == handles_.end() || !handleAlive(it->second))
        return -1;
    // The second collection has no output report: Windows refuses the write.
    if (it->second.second_collection)
        return -1;
    const int dev = it->second.device;
    const uint64_t epoch = it->second.epoch;
    const auto link = std::chrono::milliseconds(devices_[size_t(dev)].desc.link_ms);
    Clock::time_point sent = Clock::now();
    if (link.count() > 0) {
        // The report goes out in the link's next free slot, taken before the
        // wait so that no other report gets it. Oversleeping must not push
        // the following slots back, as a real interrupt endpoint keeps its pace.
        Device& d = devices_[size_t(dev)];
        const Clock::time_point slot = std::max(sent, d.last_slot + link);
        d.last_slot = slot;
        if (slot > sent) {
            sent = slot;
            lock.unlock();
            std::this_thread::sleep_until(slot);
            lock.lock();
            it = handles_.find(handle);
            if (shut_ || it == handles_.end() || !handleAlive(it->second))
                return -1;
        }
    }
    Device& d = devices_[size_t(dev)];
    std::vector<SimEvent> events;
    if (!d.model->acceptFrame(data, len, events))
        return -1;
    keepTime(d.frame_ms, msOf(sent));
    // The model's events keep their order: none is played before an earlier
    // one. A reply ready now takes the link's next slot here; one ready later
    // takes its slot when the timer finds it ready.
    const Clock::time_point now = Clock::now();
    Clock::time_point after = now;
    for (const SimEvent& e : events) {
        const bool report = e.kind == SimEvent::Kind::Report;
        Clock::time_point at = std::max(now + std::chrono::milliseconds(e.delay_ms), after);
        bool slotted = !report || link.count() == 0;
        if (report && !slotted && at == now) {
            at = std::max(now, d.last_slot + link);
            d.last_slot = at;
            slotted = true;
        }
        if (at > now || e.kind == SimEvent::Kind::Return) {
            scheduleAt(dev, e, at, report && e.delay_ms > 0, slotted);
            after = at;
        } else if (d.epoch == epoch) {
            apply(dev, e, at);
        }
    }
    cv_.notify_all();
    return int(len);
}

void SimBus::deliver(int device, const Bytes& report) {
    bool taken = false;
    for (auto& [id, h] : handles_) {
        if (h.device == device && handleAlive(h) && !h.second_collection) {
            h.queue.push_back(report);
            taken = true;
        }
    }
    // With no handle open the device keeps its last report in its endpoint;
    // the next open receives it (a reply whose requester has gone).
    if (!taken)
        devices_[size_t(device)].held = report;
}

void SimBus::apply(int device, const SimEvent& e, Clock::time_point at) {
    Device& d = devices_[size_t(device)];
    switch (e.kind) {
        case SimEvent::Kind::Report:
            if (isPresent(d)) {
                deliver(device, e.report);
                keepTime(d.report_ms, msOf(at));
            }
            break;
        case SimEvent::Kind::Leave:
            d.model->leaveBus();
            d.held.clear();
            ++d.epoch;
            break;
        case SimEvent::Kind::Return:
            d.model->returnToBus();
            if (d.desc.restart == SimRestart::LowestFree)
                d.model->moveTo(lowestFreePath(device));
            if (d.desc.return_port)
                d.port = *d.desc.return_port;
            if (d.desc.return_serial)
                d.desc.serial = *d.desc.return_serial;
            break;
    }
    cv_.notify_all();
}

void SimBus::scheduleAt(int device, const SimEvent& e, Clock::time_point at, bool counted,
                        bool slotted) {
    timed_.emplace(at, Timed{device, devices_[size_t(device)].epoch, e, counted, slotted});
    if (!timer_.joinable())
        timer_ = std::thread([this] {
            timerLoop();
            sha256ReleaseThread();  // the image checks' state of this thread
        });
    timer_cv_.notify_all();
}

// The one place that plays out delayed events.
void SimBus::timerLoop() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stopping_) {
        if (timed_.empty()) {
            timer_cv_.wait(lock);
            continue;
        }
        auto first = timed_.begin();
        // A copy: a reset may empty the queue while this thread waits.
        Clock::time_point due = first->first;
        if (Clock::now() < due) {
            timer_cv_.wait_until(lock, due);
            continue;
        }
        Timed t = std::move(first->second);
        timed_.erase(first);
        if (size_t(t.device) >= devices_.size())
            continue;
        Device& d = devices_[size_t(t.device)];
        if (t.event.kind == SimEvent::Kind::Report) {
            const auto link = std::chrono::milliseconds(d.desc.link_ms);
            if (!t.slotted && link.count() > 0) {
                // Ready now: the report takes the link's next free slot,
                // counted from when it was due, not from a late wake-up.
                due = std::max(due, d.last_slot + link);
                d.last_slot = due;
                t.slotted = true;
                if (due > Clock::now()) {
                    timed_.emplace(due, std::move(t));
                    continue;
                }
            }
            if (t.counted)
                d.model->reportDelivered();
            if (d.epoch != t.epoch)
                continue;  // the device left meanwhile
        }
        apply(t.device, t.event, due);
    }
}

int SimBus::read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_);
    auto ready = [&] {
        auto it = handles_.find(handle);
        return shut_ || it == handles_.end() || !it->second.queue.empty() ||
               !handleAlive(it->second);
    };
    if (timeoutMs < 0) {
        cv_.wait(lock, ready);
    } else {
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    auto it = handles_.find(handle);
    if (shut_ || it == handles_.end())
        return -1;
    Handle& h = it->second;
    if (h.queue.empty())
        return handleAlive(h) ? 0 : -1;
    Bytes report = std::move(h.queue.front());
    h.queue.pop_front();
    // Like hidraw: a short buffer takes the report's first bytes, the rest is lost.
    const size_t n = std::min(len, report.size());
    std::memcpy(data, report.data(), n);
    return int(n);
}

SimInterfaceInfo SimBus::handleInfo(uint32_t handle, bool& ok) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = handles_.find(handle);
    ok = it != handles_.end() && handleAlive(it->second);
    if (!ok)
        return {};
    return infoOf(devices_[size_t(it->second.device)]);
}

bool SimBus::deviceString(uint32_t handle, int which, std::string& out) const {
    bool ok;
    SimInterfaceInfo info = handleInfo(handle, ok);
    if (!ok)
        return false;
    out = which == 0 ? info.manufacturer : which == 1 ? info.product : info.serial;
    return true;
}

void SimBus::close(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_);
    handles_.erase(handle);
    cv_.notify_all();
}

void SimBus::closeOwnedBy(int owner) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = handles_.begin(); it != handles_.end();) {
        it = it->second.owner == owner ? handles_.erase(it) : std::next(it);
    }
    cv_.notify_all();
}

void SimBus::shutdown() {
    std::lock_guard<std::mutex> lock(m_);
    shut_ = true;
    cv_.notify_all();
}

SimDeviceView SimBus::viewLocked(int id) const {
    SimDeviceView v;
    if (id < 0 || size_t(id) >= devices_.size())
        return v;
    const Device& d = devices_[size_t(id)];
    const SimDevice& m = *d.model;
    v.state = m.state();
    v.present = isPresent(d);
    v.path = m.path();
    v.port = d.port;
    v.frames = m.frames();
    v.frame_ms = d.frame_ms;
    v.report_ms = d.report_ms;
    v.frames_total = m.framesTotal();
    v.refused_frames = m.refusedFrames();
    v.protocol_errors = m.protocolErrors();
    v.image = m.image();
    v.controller_version = m.version(0);
    v.app_version = m.version(1);
    v.boot_mode = m.bootMode();
    v.mouse_enabled = m.mouseEnabled();
    v.restarts = m.restarts();
    return v;
}

SimDeviceView SimBus::view(int id) const {
    std::lock_guard<std::mutex> lock(m_);
    return viewLocked(id);
}

bool SimBus::waitFor(int id, const std::function<bool(const SimDeviceView&)>& pred, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return pred(viewLocked(id)); });
}

void SimBus::injectReport(int id, const Bytes& report, int delayMs) {
    std::lock_guard<std::mutex> lock(m_);
    if (id < 0 || size_t(id) >= devices_.size())
        return;
    SimEvent e;
    e.report = report;
    e.delay_ms = delayMs;
    const Clock::time_point now = Clock::now();
    if (delayMs > 0) {
        scheduleAt(id, e, now + std::chrono::milliseconds(delayMs), false, true);
    } else {
        apply(id, e, now);
    }
}

void SimBus::unplug(int id) {
    std::lock_guard<std::mutex> lock(m_);
    if (id < 0 || size_t(id) >= devices_.size())
        return;
    devices_[size_t(id)].unplugged = true;
    ++devices_[size_t(id)].epoch;
    cv_.notify_all();
}

void SimBus::plug(int id) {
    std::lock_guard<std::mutex> lock(m_);
    if (id < 0 || size_t(id) >= devices_.size())
        return;
    devices_[size_t(id)].unplugged = false;
    cv_.notify_all();
}
