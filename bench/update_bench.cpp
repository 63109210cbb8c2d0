// Update throughput through the simulated bus of this process.
// 1. With a modelled full-speed link (1 ms per report): the download time of
//    a 512 KiB image as a ratio to the ideal time of the link (reports x 1 ms
//    plus the acknowledgement exchanges, timed by the bare loop below).
// 2. Without link delay: transfer reports per second of the engine next to a
//    bare loop of the same writes and reads through the same transport.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "dfu_usb_com.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"

namespace {

using Clock = std::chrono::steady_clock;
using C = DfuUsbCom;

struct DownloadTimer : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        if (e.step != EngineStep::Download)
            return;
        if (e.kind == EngineEventKind::StepStarted)
            start = Clock::now();
        if (e.kind == EngineEventKind::StepResult) {
            end = Clock::now();
            ok = e.outcome == StepOutcome::Success;
        }
    }
    double ms() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
    Clock::time_point start, end;
    bool ok = false;
};

int addDevice(int linkMs) {
    SimDeviceDescription layout;
    std::string error;
    parseDeviceDescription("link-ms=" + std::to_string(linkMs) + ",restart-delay=20", layout,
                           error);
    return simBus().addDevice(layout);
}

double engineDownloadMs(const DfuProgram& image, int linkMs, bool& ok) {
    simBus().reset();
    addDevice(linkMs);
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    HidDfuTransport transport(control);
    DownloadTimer timer;
    UpdateEngine engine(transport, timer, EnginePolicy::tool(), EngineConfig{});
    ok = engine.runUpdate(image) && timer.ok;
    return timer.ms();
}

// The same transfer reports and acknowledgement reads, without the engine.
double bareLoopMs(const DfuProgram& image, bool& ok) {
    simBus().reset();
    addDevice(0);
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    HidDevice& dev = control.dev_ctrl;
    ok = dev.open(control.list_ctrl.getIndexDevicePath(0));
    auto ask = [&](const Bytes& req, int limit) {
        return dev.send_datas(req) && dev.read_once_package(limit).status == 1;
    };
    const DfuProgramHead& h = image.dfu_head;
    ok = ok && ask(C::getConnectCmd(), 200) && ask(C::getSetMouseEnableCmd(0), 200) &&
         ask(C::getCheckVersionCmd(h.ih_load_addr, h.ih_ver.toBytes(),
                                   int64_t(image.file_datas_size), image.file_datas_crc32),
             200) &&
         ask(C::getDFUStartCmd(), 200) && dev.read_once_package(3000).status == 1;
    const auto t0 = Clock::now();
    const size_t S = image.file_datas_size, B = 256;
    size_t pos = 0, acked = 0;
    while (ok && pos < S) {
        const size_t n = std::min<size_t>(62, S - pos);
        ok = dev.send_datas(C::getDFUTransferCmd(image.file_datas.data() + pos, n));
        pos += n;
        size_t c = pos / B;
        if (c > acked || pos >= S) {
            if (pos >= S && c == acked)
                ++c;
            acked = c;
            ok = ok && dev.read_once_package(1000).status == 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    dev.close();
    return ms;
}

}  // namespace

int main() {
    const size_t size = 512 * 1024;
    Bytes body(size - 72);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 131 + 7);
    ImageLayout layout;
    layout.major = 9;
    DfuProgram image;
    if (!image.setAndCheckProgramDatas(buildImage(body, layout)))
        return 1;

    const size_t reports = (size + 61) / 62;
    const size_t acks = (size + 255) / 256;

    bool ok1 = false, ok2 = false, ok3 = false;
    const double linked = engineDownloadMs(image, 1, ok1);
    // Best of several runs: the machine may be busy with other work.
    double engineFree = 1e30, bare = 1e30;
    for (int i = 0; i < 5; ++i) {
        engineFree = std::min(engineFree, engineDownloadMs(image, 0, ok2));
        bare = std::min(bare, bareLoopMs(image, ok3));
    }
    // The link's own time plus the exchanges at their fastest: the bare loop
    // of the same writes and acknowledgement reads without link delay.
    const double ideal = double(reports) * 1.0 + bare;
    simBus().reset();
    if (!ok1 || !ok2 || !ok3) {
        std::fprintf(stderr, "benchmark failed: an update or the bare loop did not complete\n");
        return 1;
    }
    std::printf("512 KiB image, sector 256 bytes: %zu transfer reports, %zu acknowledgements\n",
                reports, acks);
    std::printf("link 1 ms/report: download %.1f ms, ideal %.1f ms, ratio %.3f\n", linked, ideal,
                linked / ideal);
    std::printf("no link delay:    engine %.0f reports/s, bare loop %.0f reports/s, ratio %.3f\n",
                reports / (engineFree / 1000.0), reports / (bare / 1000.0), bare / engineFree);
    return 0;
}
