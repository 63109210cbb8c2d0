/*
 * Plays the device side of the DFU report protocol. acceptFrame checks each written frame against
 * the interface's layout, keeps it in a bounded history and passes requests to handleRequest.
 * handleRequest moves the SimState machine and queues replies through reply, or through onTransfer
 * for image data. Nothing here waits: every reply, departure and return is a SimEvent with a
 * delay, and the bus plays it out and calls back into reportDelivered, leaveBus and returnToBus.
 * returnToBus installs the received image's version only when imageInstallable accepts the image.
 */
#include "sim_device.h"

#include "crc32.h"
#include "dfu_usb_com.h"
#include "image_check.h"

using C = DfuUsbCom;

const char* simStateName(SimState s) {
    switch (s) {
        case SimState::Normal:
            return "normal";
        case SimState::DfuMode:
            return "dfu";
        case SimState::Announced:
            return "announced";
        case SimState::Receiving:
            return "receiving";
        case SimState::Finished:
            return "finished";
        case SimState::Restarting:
            return "restarting";
        case SimState::Gone:
            return "gone";
    }
    return "?";
}

// The tag goes before the last "#{...}" part: "X#{G}" after restart 2 becomes "X&r2#{G}". A path
// without "#{" gets the tag appended, so "/dev/hidraw3" becomes "/dev/hidraw3&r2".
std::string simRestartPath(const std::string& path, int restartCount) {
    const std::string tag = "&r" + std::to_string(restartCount);
    size_t brace = path.rfind("#{");
    if (brace != std::string::npos)
        return path.substr(0, brace) + tag + path.substr(brace);
    return path + tag;
}

// base_path_ is declared before path_, so it copies `path` before path_ moves it out. Each
// new-path restart is derived from this unchanged base, so tags do not stack.
SimDevice::SimDevice(const SimDeviceDescription& desc, std::string path)
    : desc_(desc),
      base_path_(path),
      path_(std::move(path)),
      controller_(desc.controller_version),
      app_(desc.app_version) {}

// An absent device refuses frames without counting them. A Plain interface keeps every non-empty
// frame but never answers.
bool SimDevice::acceptFrame(const uint8_t* data, size_t len, std::vector<SimEvent>& events) {
    if (!present() || len == 0)
        return false;
    if (desc_.kind == SimKind::Plain) {
        keepFrame(data, len);
        return true;
    }
    // The interface's output report is 64 bytes: with its identifier 10 on a
    // collection interface, behind hidapi's 0 ("no identifier") otherwise.
    const bool fits = desc_.collection ? (len == REPORT_LEN && data[0] == C::REPORT_ID)
                                       : (len == REPORT_LEN + 1 && data[0] == 0);
    if (!fits) {
        ++refused_;
        return false;
    }
    keepFrame(data, len);
    const uint8_t* report = desc_.collection ? data : data + 1;
    // On a non-collection interface, a fitting frame whose report byte is not the identifier is
    // kept but not answered.
    if (report[0] == C::REPORT_ID)
        handleRequest(report, events);
    return true;
}

void SimDevice::keepFrame(const uint8_t* data, size_t len) {
    // Reaching the limit drops the oldest half, so 8192 stored frames become 4096 before the new
    // one is added.
    if (frames_.size() >= FRAME_HISTORY)
        frames_.erase(frames_.begin(), frames_.begin() + FRAME_HISTORY / 2);
    frames_.emplace_back(data, data + len);
    ++frames_total_;
}

void SimDevice::reportDelivered() {
    // Floored at zero because leaveBus resets the count while delayed replies may still be
    // delivered.
    if (pending_reports_ > 0)
        --pending_reports_;
}

// Builds a 64-byte report from head, then tail, zero-padded. Only delayed replies count as
// outstanding, so immediate ones never cause a protocol error.
void SimDevice::reply(std::vector<SimEvent>& events, std::initializer_list<uint8_t> head,
                      const Bytes& tail, int delayMs) {
    if (desc_.drop.count(current_cmd_))
        return;
    if (fault_now_ && desc_.fault->kind == SimFault::Kind::Drop)
        return;
    SimEvent e;
    e.delay_ms = delayMs;
    e.report.assign(head.begin(), head.end());
    e.report.insert(e.report.end(), tail.begin(), tail.end());
    e.report.resize(REPORT_LEN, 0);
    if (fault_now_ && desc_.fault->kind == SimFault::Kind::Wrong)
        e.report[C::CMD_INDEX] ^= 0x80;
    if (delayMs > 0)
        ++pending_reports_;
    events.push_back(std::move(e));
}

void SimDevice::handleRequest(const uint8_t* req, std::vector<SimEvent>& events) {
    const uint8_t cmd = req[C::CMD_INDEX];
    const uint8_t* d = req + C::DATAS_INDEX;
    current_cmd_ = cmd;
    // requests_ advances only when a fault is configured. With request=3, the third request
    // reaching here triggers it.
    fault_now_ = desc_.fault && ++requests_ == desc_.fault->request;
    // A disconnect fault answers nothing and leaves the state alone until the bus applies the
    // Leave event.
    if (fault_now_ && desc_.fault->kind == SimFault::Kind::Disconnect) {
        events.push_back({SimEvent::Kind::Leave, 0, {}});
        return;
    }
    // One exchange at a time: a request while an earlier reply is still due.
    if (pending_reports_ > 0)
        ++protocol_errors_;
    const uint8_t id = C::REPORT_ID;

    switch (cmd) {
        case C::CONNECT_CMD:
            // The configured reply bypasses reply(), so the Drop and Wrong faults do not touch it;
            // only the drop set silences it.
            if (desc_.connect_reply) {
                if (!desc_.drop.count(cmd)) {
                    SimEvent e;
                    e.report = *desc_.connect_reply;
                    e.report.resize(REPORT_LEN, 0);
                    events.push_back(std::move(e));
                }
            } else {
                reply(events, {id, cmd});
            }
            break;
        case C::GET_VERSION_CMD:
            // Areas 0 and 1 get their 8-byte version record; any other area is only echoed.
            if (d[0] <= 1) {
                reply(events, {id, cmd, d[0]}, version(d[0]));
            } else {
                reply(events, {id, cmd, d[0]});
            }
            break;
        case C::MOUSE_ENABLE_CMD:
            // Enabling the mouse returns to Normal from any state and forgets the announced image.
            // Disabling it enters DfuMode only from Normal.
            if (d[0] == 1) {
                state_ = SimState::Normal;
                announced_size_ = 0;
            } else if (d[0] == 0 && state_ == SimState::Normal) {
                state_ = SimState::DfuMode;
            }
            reply(events, {id, cmd, d[0]});
            break;
        case C::DFU_BOOT_CMD:
            boot_mode_ = d[0] == 0;
            reply(events, {id, cmd});
            break;
        case C::CHECK_VERSION_CMD: {
            // The size and CRC are read even when the check fails, so a refused announcement still
            // replaces the earlier one.
            announced_size_ = readLe32(d + 12);
            announced_crc_ = readLe32(d + 16);
            // Only a device in DFU mode takes an image, and never an empty one.
            const bool ok = state_ != SimState::Normal && announced_size_ > 0;
            if (ok)
                state_ = SimState::Announced;
            reply(events, {id, cmd, uint8_t(ok ? C::RET_SUCCESS : 1), desc_.area});
            break;
        }
        case C::DFU_START_CMD: {
            // Starting again while receiving or finished restarts the upload from an empty image.
            const bool ok = state_ == SimState::Announced || state_ == SimState::Receiving ||
                            state_ == SimState::Finished;
            if (ok) {
                state_ = SimState::Receiving;
                image_.clear();
                acked_sectors_ = 0;
            }
            // An immediate acknowledgement, then the status after start_delay_ms, which counts as
            // a pending reply.
            reply(events, {id, cmd});
            reply(events, {id, cmd, uint8_t(ok ? C::RET_SUCCESS : 1)}, {}, desc_.start_delay_ms);
            break;
        }
        case C::DFU_TRAN_CMD:
            onTransfer(d, events);
            break;
        case C::DFU_FINISH_CMD: {
            // The CRC of whatever arrived is reported even when the image is short. The state
            // moves to Finished either way.
            const bool ok = state_ == SimState::Receiving && image_.size() == announced_size_;
            if (state_ == SimState::Receiving)
                state_ = SimState::Finished;
            uint32_t crc = crc32Once(image_);
            if (desc_.bad_crc)
                crc = ~crc;
            Bytes tail;
            appendLe32(tail, crc);
            reply(events, {id, cmd});
            reply(events, {id, cmd, uint8_t(ok ? C::RET_SUCCESS : 1)}, tail);
            break;
        }
        case C::DFU_END_CMD:
            reply(events, {id, cmd});
            // Argument 0 restarts the device. With restart=never only the Leave event is queued,
            // but restart_pending_ is still set; leaveBus then ends in Gone.
            if (d[0] == 0) {
                events.push_back({SimEvent::Kind::Leave, desc_.leave_delay_ms, {}});
                if (desc_.restart != SimRestart::Never) {
                    events.push_back({SimEvent::Kind::Return,
                                      desc_.leave_delay_ms + desc_.restart_delay_ms, {}});
                }
                restart_pending_ = true;
            }
            break;
        default:
            break;  // unknown commands get no reply
    }
}

void SimDevice::onTransfer(const uint8_t* data, std::vector<SimEvent>& events) {
    if (state_ != SimState::Receiving || image_.size() >= announced_size_) {
        ++protocol_errors_;
        return;
    }
    // A frame is always padded to 64 bytes, so the count of image bytes in
    // it follows from the announced size.
    const size_t take = std::min<size_t>(C::DATAS_MAX_LEN, size_t(announced_size_) - image_.size());
    image_.insert(image_.end(), data, data + take);
    const uint64_t received = image_.size();

    // The device leaves before acknowledging, and leaveBus then makes it Gone.
    if (desc_.disconnect_after && received >= *desc_.disconnect_after) {
        events.push_back({SimEvent::Kind::Leave, 0, {}});
        return;
    }
    // The host's rule: acknowledge after the first report that reaches or
    // passes a sector end, and after the last report, where a final partial
    // sector counts as one more.
    uint64_t c = received / desc_.buffer;
    const bool last = received == announced_size_;
    if (c > acked_sectors_ || last) {
        if (last && c == acked_sectors_)
            ++c;
        acked_sectors_ = c;
        // The sector number goes out little-endian in 16 bits. bad_sector sends the next number
        // instead.
        uint16_t sector = uint16_t(c - 1);
        if (desc_.bad_sector && sector == *desc_.bad_sector)
            ++sector;
        reply(events, {C::REPORT_ID, C::DFU_TRAN_CMD, uint8_t(sector), uint8_t(sector >> 8)}, {},
              desc_.ack_delay_ms);
    }
}

bool SimDevice::imageInstallable() const {
    // An install needs every announced byte, a CRC matching the announced one, and an image that
    // validateImage accepts.
    if (image_.size() != announced_size_ || crc32Once(image_) != announced_crc_)
        return false;
    DfuProgramHead head;
    std::string hash;
    return validateImage(image_.data(), image_.size(), head, hash) == ImageError::None;
}

void SimDevice::leaveBus() {
    // Replies still in flight are lost with the device, so none remain due.
    pending_reports_ = 0;
    if (restart_pending_ && desc_.restart != SimRestart::Never) {
        state_ = SimState::Restarting;
    } else {
        state_ = SimState::Gone;
    }
}

void SimDevice::returnToBus() {
    // Only a restarting device returns, so a Gone one stays off the bus.
    if (state_ != SimState::Restarting)
        return;
    restart_pending_ = false;
    ++restarts_;
    // restart=old-version keeps both versions. Otherwise the image header's version replaces area
    // 0's controller record, or the app record for any other area.
    if (desc_.restart != SimRestart::OldVersion && imageInstallable()) {
        DfuProgramHead head;
        std::string hash;
        validateImage(image_.data(), image_.size(), head, hash);
        (desc_.area == 0 ? controller_ : app_) = head.ih_ver.toBytes();
    }
    // The restart count picks the tag, so the second new-path restart adds "&r2" to the base path.
    if (desc_.restart == SimRestart::NewPath)
        path_ = simRestartPath(base_path_, restarts_);
    state_ = SimState::Normal;
    boot_mode_ = false;
    announced_size_ = 0;
    acked_sectors_ = 0;
}
