// The update engine driving the real HID transport, whose hidapi calls land
// in the simulated bus of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dfu_usb_com.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"

namespace {

using C = DfuUsbCom;

// Passes everything through and notes, for every read made during the
// transfer, how many image bytes had been written before it.
class RecordingTransport : public DfuTransport {
public:
    // Holds the wrapped transport by reference, so that transport must outlive this one; the
    // fixture declares it first.
    explicit RecordingTransport(DfuTransport& inner) : inner_(inner) {}

    // std::exchange reads the pause and resets it to zero in one step, so a pause set once delays
    // only the next listing; at zero the sleep returns at once.
    int findDevices() override {
        const int n = inner_.findDevices();
        // As a process stopped right after it listed the devices.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(pauseAfterListMs, 0)));
        return n;
    }
    int deviceCount() const override { return inner_.deviceCount(); }
    std::string deviceName(int i) const override { return inner_.deviceName(i); }
    std::string devicePath(int i) const override { return inner_.devicePath(i); }
    std::string deviceSerial(int i) const override { return inner_.deviceSerial(i); }
    DeviceIdentity deviceIdentity(int i) const override { return inner_.deviceIdentity(i); }
    int snapshotDevices(const std::string& p) override { return inner_.snapshotDevices(p); }
    int findNewDevices() override { return inner_.findNewDevices(); }
    bool isPresent(const std::string& path) override { return inner_.isPresent(path); }
    OpenResult open(const std::string& path) override { return inner_.open(path); }
    void close() override { inner_.close(); }
    // Every report sent is kept in order. A report counts as a transfer when its second byte is
    // DFU_TRAN_CMD, and its first two bytes are not image data, so position grows by size-2. Any
    // other report clears in_transfer.
    bool send(const Bytes& r) override {
        sent.push_back(r);
        in_transfer = r.size() >= 2 && r[1] == C::DFU_TRAN_CMD;
        if (in_transfer)
            position += r.size() - 2;
        return inner_.send(r);
    }
    // Only reads that follow a transfer report note a position, which gives the byte count each
    // acknowledgement was awaited at.
    TransportReply read(int timeoutMs, int count) override {
        if (in_transfer)
            ackPositions.push_back(position);
        return inner_.read(timeoutMs, count);
    }

    int pauseAfterListMs = 0;  // once, at the next findDevices
    std::vector<Bytes> sent;
    std::vector<size_t> ackPositions;
    // Image bytes sent so far. Tests that reuse the fixture across cases clear it themselves.
    size_t position = 0;
    // Reflects the latest send only.
    bool in_transfer = false;

private:
    DfuTransport& inner_;
};

// Stores every engine event in order, then passes it to hook, so a hook already sees the event in
// events.
struct Recorder : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        events.push_back(e);
        if (hook)
            hook(e);
    }
    // Progress values in the order they were reported.
    std::vector<int> progress() const {
        std::vector<int> out;
        for (const auto& e : events) {
            if (e.kind == EngineEventKind::Progress)
                out.push_back(e.progress);
        }
        return out;
    }
    // True when any step result for step carries outcome o.
    bool has(EngineStep step, StepOutcome o) const {
        return std::any_of(events.begin(), events.end(), [&](const EngineEvent& e) {
            return e.kind == EngineEventKind::StepResult && e.step == step && e.outcome == o;
        });
    }
    bool started(EngineStep step) const {
        return std::any_of(events.begin(), events.end(), [&](const EngineEvent& e) {
            return e.kind == EngineEventKind::StepStarted && e.step == step;
        });
    }
    // Returns the first event of kind k, or nullptr. The pointer points into events, so later
    // growth of the vector can leave it dangling.
    const EngineEvent* find(EngineEventKind k) const {
        for (const auto& e : events) {
            if (e.kind == k)
                return &e;
        }
        return nullptr;
    }
    std::vector<EngineEvent> events;
    // Run sets this for stopAt and clears it afterwards; tests may also set it directly.
    std::function<void(const EngineEvent&)> hook;
};

// Builds an image whose whole file is fileSize bytes: the layout adds 72 bytes around the body, so
// makeImage(300) has a 228-byte body, and the size check confirms the total. Body bytes follow
// i*37+1, so misplaced data shows up in the device's copy. The version is major.1, with major
// defaulting to 2.
DfuProgram makeImage(size_t fileSize, uint8_t major = 2) {
    ImageLayout s;
    s.major = major;
    s.minor = 1;
    s.load_addr = 0x8000;
    Bytes body(fileSize - 72);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 37 + 1);
    DfuProgram p;
    EXPECT_TRUE(p.setAndCheckProgramDatas(buildImage(body, s)));
    EXPECT_EQ(p.file_datas_size, fileSize);
    return p;
}

// Each test starts on a freshly reset simulated bus, and the bus is reset again afterwards so no
// device carries over.
class EngineE2E : public ::testing::Test {
protected:
    void SetUp() override { simBus().reset(); }
    void TearDown() override { simBus().reset(); }

    // Parses one device description (comma-separated options such as buffer=256), adds the device
    // to the bus and returns its id; a parse failure is reported with its error text.
    int add(const std::string& text) {
        SimDeviceDescription layout;
        std::string error;
        EXPECT_TRUE(parseDeviceDescription(text, layout, error)) << error;
        return simBus().addDevice(layout);
    }

    // Lists the devices before the engine is built, so the transport sees the bus as it is now.
    bool run(const DfuProgram& image, EnginePolicy policy = EnginePolicy::tool(),
             EngineConfig config = {}) {
        control.list_ctrl.findDevice();
        // A negative selectedIndex is raised to 0, the first listed interface.
        config.selectedIndex = std::max(0, config.selectedIndex);
        UpdateEngine engine(hid, rec, policy, config);
        // The hook captures engine by reference and asks it to stop from inside an event, so the
        // stop lands at an exact point of the run.
        if (stopAt) {
            rec.hook = [&](const EngineEvent& e) {
                if (stopAt(e))
                    engine.requestStop();
            };
        }
        const bool ok = engine.runUpdate(image);
        // Cleared because the hook refers to this engine, which is destroyed on return; this also
        // drops hooks that tests set directly.
        rec.hook = nullptr;
        return ok;
    }

    // Members are built in declaration order: control, then inner over it, then hid over inner, so
    // each wrapper gets a finished object.
    HidDeviceControl control;
    HidDfuTransport inner{control};
    RecordingTransport hid{inner};
    Recorder rec;
    // When set, returns true for the event at which run asks the engine to stop.
    std::function<bool(const EngineEvent&)> stopAt;
};

// The positions are multiples of 62 image bytes per report. For 1000 bytes in 256-byte sectors,
// acknowledgements follow the 5th report (310, first past 256), the 9th (558, past 512), the 13th
// (806, past 768) and the end (1000). 512 bytes give 310 then the end; 1024 bytes in 512-byte
// sectors give 558 then the end.
TEST_F(EngineE2E, AcknowledgementPositionsFollowTheSectorRule) {
    struct Case {
        size_t size;
        int buffer;
        std::vector<size_t> positions;
    };
    for (const Case& c : {Case{1000, 256, {310, 558, 806, 1000}}, Case{512, 256, {310, 512}},
                          Case{1024, 512, {558, 1024}}}) {
        // Reset by hand between cases, since the fixture's SetUp runs only once per test; the
        // transport's counters are cleared as well.
        SetUp();
        hid.ackPositions.clear();
        hid.position = 0;
        const int id = add("buffer=" + std::to_string(c.buffer));
        DfuProgram image = makeImage(c.size);
        EngineConfig config;
        config.sectorSize = c.buffer;
        EXPECT_TRUE(run(image, EnginePolicy::tool(), config)) << c.size;
        EXPECT_EQ(hid.ackPositions, c.positions) << c.size;
        SimDeviceView v = simBus().view(id);
        // The device must hold exactly the image, report the header's version and have seen no
        // protocol error.
        EXPECT_EQ(v.image, image.file_datas);
        EXPECT_EQ(v.app_version, image.dfu_head.ih_ver.toBytes());
        EXPECT_EQ(v.protocol_errors, 0);
    }
}

TEST_F(EngineE2E, ImageOfOneReportIsSectorZero) {
    // The updater's in-memory form takes an image that ends before its digest.
    ImageLayout s;
    s.major = 3;
    Bytes bytes = buildImage(Bytes(20, 0x5A), s);
    // 52 bytes keeps the 32-byte header and the 20-byte body and cuts everything after them.
    bytes.resize(52);
    DfuProgram image;
    // IfPresent lets the check pass with no digest at all.
    ASSERT_TRUE(image.setAndCheckProgramDatas(bytes, DigestRule::IfPresent));
    const int id = add("");
    // The device installs only images with a digest, so end by leaving DFU mode.
    EngineConfig config;
    config.leaveDfuWhenDone = true;
    EXPECT_TRUE(run(image, EnginePolicy::tool(), config));
    // One report carries all 52 bytes, so its single acknowledgement comes at 52.
    EXPECT_EQ(hid.ackPositions, std::vector<size_t>{52});
    EXPECT_EQ(simBus().view(id).image, bytes);
}

TEST_F(EngineE2E, ImageWithAProtectedAreaIsInstalled) {
    ImageLayout s;
    s.major = 4;
    s.load_addr = 0x8000;
    // The protected entries are a security counter of 9 and a 0x60 entry; one 64-byte 0x20 entry
    // lies outside them.
    s.protected_tlvs = {securityCounterTlv(9), {0x60, {1, 2, 3}}};
    s.unprotected_tlvs = {{0x20, Bytes(64, 0x77)}};
    const Bytes bytes = buildImage(Bytes(700, 0x3C), s);
    // Each program with the form of the check it loads its image with.
    const std::pair<EnginePolicy, DigestRule> programs[] = {
        {EnginePolicy::tool(), DigestRule::Required},
        {EnginePolicy::updater(), DigestRule::IfPresent}};
    // Each program loads the same bytes with its own rule on a fresh bus. Each must get the image
    // installed and see the new version after the restart.
    for (const auto& [policy, rule] : programs) {
        SetUp();
        rec.events.clear();
        const int id = add("");
        DfuProgram image;
        ASSERT_TRUE(image.setAndCheckProgramDatas(bytes, rule));
        EXPECT_TRUE(run(image, policy));
        SimDeviceView v = simBus().view(id);
        EXPECT_EQ(v.image, bytes);
        EXPECT_EQ(v.app_version, image.dfu_head.ih_ver.toBytes());
        EXPECT_TRUE(rec.has(EngineStep::WaitRestart, StepOutcome::Success));
    }

    // The device checks the protected area too: a changed security counter
    // (sent past the host's own check) is not installed.
    SetUp();
    rec.events.clear();
    const int id = add("restart-delay=20");
    DfuProgram forged;
    ASSERT_TRUE(forged.setAndCheckProgramDatas(bytes));
    // Flips one bit eight bytes past the 32-byte header and 700-byte body, inside the protected
    // area. It then recomputes the transfer CRC, so the change is sent and only the device's check
    // can refuse it.
    forged.file_datas[32 + 700 + 8] ^= 1;
    forged.file_datas_crc32 = crc32Once(forged.file_datas);
    EngineConfig config;
    config.restartWaitMs = 300;
    EXPECT_FALSE(run(forged, EnginePolicy::tool(), config));
    // The device still reports its earlier version bytes.
    EXPECT_EQ(simBus().view(id).app_version, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(rec.has(EngineStep::WaitRestart, StepOutcome::BackWithOldFirmware));
}

TEST_F(EngineE2E, WrongSectorNumberFailsWithSizeAndPosition) {
    // 558 is the second acknowledgement position of the 1000-byte case traced above, where the
    // wrong sector number is met.
    const int id = add("bad-sector=1");
    DfuProgram image = makeImage(1000);
    EXPECT_FALSE(run(image));
    // The last Download result is kept, since the failure follows any earlier ones.
    const EngineEvent* fail = nullptr;
    for (const auto& e : rec.events) {
        if (e.kind == EngineEventKind::StepResult && e.step == EngineStep::Download)
            fail = &e;
    }
    ASSERT_NE(fail, nullptr);
    EXPECT_EQ(fail->outcome, StepOutcome::Fail);
    EXPECT_EQ(fail->fileSize, 1000u);
    EXPECT_EQ(fail->position, 558u);
    // The tool's rules leave DFU mode after the failure.
    EXPECT_TRUE(rec.has(EngineStep::LeaveDfu, StepOutcome::Success));
    EXPECT_TRUE(simBus().view(id).mouse_enabled);
    EXPECT_FALSE(rec.find(EngineEventKind::Result)->ok);
}

// Replies a stopped run's requests still had due arrive during the next run:
// each is passed over, never taken for the answer of this run's request.
TEST_F(EngineE2E, RepliesToAnotherRunsRequestsAreNotTaken) {
    struct Case {
        const char* name;
        EngineStep at;  // injected as this step starts, before its request
        Bytes report;
    };
    // Each stray reply is padded to a 64-byte report below and injected when its step starts,
    // before that step's own request.
    const Case cases[] = {
        {"start result during the DFU mode switch", EngineStep::EnterDfu, {0x0A, 0x02, 0x00}},
        {"sector acknowledgement during the image check", EngineStep::ConfirmImage,
         {0x0A, 0x10, 0x05, 0x00}},
        {"another sector's acknowledgement during the download", EngineStep::Download,
         {0x0A, 0x10, 0x07, 0x00}},
        {"version reply during the start", EngineStep::Start, {0x0A, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SetUp();
        rec.events.clear();
        const int id = add("");
        Bytes report = c.report;
        // Zero-padded to the full 64-byte report.
        report.resize(64, 0);
        // Set directly on the recorder, because run installs a hook only when stopAt is set; run
        // still clears it afterwards.
        rec.hook = [&](const EngineEvent& e) {
            if (e.kind == EngineEventKind::StepStarted && e.step == c.at)
                simBus().injectReport(id, report);
        };
        EngineConfig config;
        config.restartWaitMs = 5000;
        DfuProgram image = makeImage(1000);
        EXPECT_TRUE(run(image, EnginePolicy::tool(), config)) << c.name;
        ASSERT_NE(rec.find(EngineEventKind::Result), nullptr) << c.name;
        EXPECT_TRUE(rec.find(EngineEventKind::Result)->ok) << c.name;
    }
}

// bad-crc=1: the finish request is sent, its execution reports failure, and no restart step
// follows.
TEST_F(EngineE2E, WrongCrcFailsAtFinish) {
    add("bad-crc=1");
    EXPECT_FALSE(run(makeImage(700)));
    EXPECT_TRUE(rec.has(EngineStep::Finish, StepOutcome::SendOk));
    EXPECT_TRUE(rec.has(EngineStep::Finish, StepOutcome::ExecFail));
    EXPECT_FALSE(rec.started(EngineStep::Restart));
}

TEST_F(EngineE2E, UnknownConnectionReplyAcceptedByToolRefusedByUpdater) {
    add("connect-reply=0A56");
    // The tool records the unexpected reply as UnknownDevice and still completes the update.
    EXPECT_TRUE(run(makeImage(300)));
    EXPECT_TRUE(rec.has(EngineStep::CheckConnection, StepOutcome::UnknownDevice));

    SetUp();
    rec.events.clear();
    const int id = add("connect-reply=0A56");
    EXPECT_FALSE(run(makeImage(300), EnginePolicy::updater()));
    // The silent interface is kept by the open step, then refused by the check.
    EXPECT_TRUE(rec.has(EngineStep::Open, StepOutcome::Success));
    EXPECT_TRUE(rec.has(EngineStep::CheckConnection, StepOutcome::UnknownDevice));
    // Refused before any DFU step, so the device keeps its mouse function on.
    EXPECT_FALSE(rec.started(EngineStep::EnterDfu));
    EXPECT_TRUE(simBus().view(id).mouse_enabled);
    // The updater shows its result before the close line.
    const size_t n = rec.events.size();
    ASSERT_GE(n, 3u);
    // Counting back from the end: Result, then the Close step, then one final event.
    EXPECT_EQ(rec.events[n - 3].kind, EngineEventKind::Result);
    EXPECT_EQ(rec.events[n - 2].step, EngineStep::Close);
}

TEST_F(EngineE2E, SecondInterfaceAnswersWhenTheFirstDoesNot) {
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        SetUp();
        rec.events.clear();
        // drop=55 leaves the first interface silent (the same setting gives NoAnswer in the open
        // test), so the engine moves on to index 1.
        add("drop=55");
        const int second = add("");
        EXPECT_TRUE(run(makeImage(400), policy));
        const EngineEvent* sel = rec.find(EngineEventKind::DeviceSelected);
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel->deviceIndex, 1);
        EXPECT_EQ(sel->devicePath, simBus().view(second).path);
        // The selection event names the second interface by path and listed name, and only that
        // interface restarted.
        EXPECT_EQ(sel->deviceName, control.list_ctrl.getIndexDeviceName(1));
        EXPECT_EQ(simBus().view(second).restarts, 1);
    }
}

TEST_F(EngineE2E, FailedOpenStepCarriesItsReason) {
    struct Case {
        const char* devices;  // ';'-separated descriptions, "" for an empty bus
        OpenError error;
    };
    for (const Case& c : {Case{"", OpenError::NoCandidate}, Case{"drop=55", OpenError::NoAnswer},
                          Case{"open=refused", OpenError::DeviceRefused},
                          Case{"open=denied;drop=55", OpenError::PermissionDenied}}) {
        SetUp();
        rec.events.clear();
        std::string all = c.devices;
        int first = -1;
        // Splits on ';' in place. end falls back to the string's size when no ';' is left, start
        // moving past the size ends the loop, and an empty string adds no device.
        for (size_t start = 0; !all.empty() && start <= all.size();) {
            const size_t end = std::min(all.find(';', start), all.size());
            const int id = add(all.substr(start, end - start));
            // first keeps the id of the first device added, used for the refused-path check.
            if (first < 0)
                first = id;
            start = end + 1;
        }
        EXPECT_FALSE(run(makeImage(300))) << c.devices;
        const EngineEvent* fail = nullptr;
        for (const auto& e : rec.events) {
            if (e.kind == EngineEventKind::StepResult && e.outcome == StepOutcome::OpenFail)
                fail = &e;
        }
        ASSERT_NE(fail, nullptr) << c.devices;
        // A refused open outranks a silent interface.
        EXPECT_EQ(fail->openError, c.error) << c.devices;
        // Only refusals carry detail text; a silent interface or an empty bus leaves it empty.
        EXPECT_EQ(fail->detail.empty(),
                  c.error != OpenError::DeviceRefused && c.error != OpenError::PermissionDenied)
            << c.devices;
        // A refused open names the interface it refused (the permission
        // message names its node); silence or an empty list names none.
        const bool refused =
            c.error == OpenError::DeviceRefused || c.error == OpenError::PermissionDenied;
        EXPECT_EQ(fail->devicePath, refused ? simBus().view(first).path : std::string())
            << c.devices;
    }
}

TEST_F(EngineE2E, DeviceReturnsUnderANewPath) {
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        SetUp();
        rec.events.clear();
        // restart=new-path brings the device back under another path, and the wait must still find
        // it.
        const int id = add("restart=new-path");
        const std::string before = simBus().view(id).path;
        EXPECT_TRUE(run(makeImage(500), policy));
        EXPECT_NE(simBus().view(id).path, before);
        EXPECT_TRUE(rec.has(EngineStep::WaitRestart, StepOutcome::Success));
    }
}

// Back at its port with the old version, the device ends the wait at once
// with an outcome of its own; where the system cannot tell ports, a device at
// its own path might be another, so the wait runs to its limit.
TEST_F(EngineE2E, DeviceReturningWithTheOldVersion) {
    for (bool located : {true, false}) {
        SetUp();
        rec.events.clear();
        add(std::string("restart=old-version,restart-delay=50") + (located ? "" : ",port=none"));
        EngineConfig config;
        config.restartWaitMs = 400;  // shortened wait; the default stays 10 s
        EXPECT_FALSE(run(makeImage(300), EnginePolicy::tool(), config));
        // Exactly one of the two outcomes is expected in each case.
        EXPECT_EQ(rec.has(EngineStep::WaitRestart, StepOutcome::BackWithOldFirmware), located);
        EXPECT_EQ(rec.has(EngineStep::WaitRestart, StepOutcome::Timeout), !located);
        if (!located) {
            // Without a port, the last event's elapsed time reaches the 400 ms limit.
            EXPECT_GE(rec.events.back().elapsedMs, 400);
        }
    }
}

TEST_F(EngineE2E, CompletionByLeavingDfuModeSendsNoRestart) {
    const int id = add("");
    EngineConfig config;
    config.leaveDfuWhenDone = true;
    EXPECT_TRUE(run(makeImage(300), EnginePolicy::tool(), config));
    // Every report's command byte is checked: none may be DFU_END_CMD, and the device counts no
    // restart.
    for (const Bytes& r : hid.sent)
        EXPECT_NE(r[1], C::DFU_END_CMD);
    EXPECT_EQ(rec.progress().back(), 100);
    // Leaving DFU mode leaves the mouse function on and no restart counted.
    EXPECT_TRUE(simBus().view(id).mouse_enabled);
    EXPECT_EQ(simBus().view(id).restarts, 0);
}

TEST_F(EngineE2E, ToolStopDuringDownloadLeavesDfuModeAndCloses) {
    const int id = add("");
    // Stops the engine from inside the first progress event at 30% or more of a 4000-byte image.
    stopAt = [](const EngineEvent& e) {
        return e.kind == EngineEventKind::Progress && e.progress >= 30;
    };
    EXPECT_FALSE(run(makeImage(4000)));
    // Nothing but the leave-DFU request follows the last transfer report.
    auto lastTransfer = std::find_if(hid.sent.rbegin(), hid.sent.rend(),
                                     [](const Bytes& r) { return r[1] == C::DFU_TRAN_CMD; });
    ASSERT_NE(lastTransfer, hid.sent.rend());
    EXPECT_EQ(std::distance(hid.sent.rbegin(), lastTransfer), 1);
    EXPECT_EQ(hid.sent.back(), C::getSetMouseEnableCmd(1));
    // A position below 4000 shows the stop came mid-download.
    EXPECT_LT(hid.position, 4000u);
    EXPECT_EQ(rec.find(EngineEventKind::Result), nullptr);  // a stopped update shows no result
    EXPECT_TRUE(rec.has(EngineStep::LeaveDfu, StepOutcome::Success));
    // The second to last event is the Close step.
    EXPECT_EQ(rec.events[rec.events.size() - 2].step, EngineStep::Close);
    EXPECT_FALSE(rec.has(EngineStep::Download, StepOutcome::Fail));
    EXPECT_TRUE(simBus().view(id).mouse_enabled);
}

// A stop wanted from outside (a signal's flag) is seen by the engine itself
// before the next request, not when the front end next polls: a stop that
// comes as the check of the download ends sends no restart.
TEST_F(EngineE2E, AnOutsideStopIsSeenBeforeTheNextRequest) {
    const int id = add("");
    std::atomic<bool> wanted{false};
    EngineConfig config;
    // The engine polls this function itself; the flag is atomic so it can be set outside the
    // engine's own calls.
    config.stopSource = [&wanted] { return wanted.load(); };
    rec.hook = nullptr;
    // The flag goes up as the finish request's execution succeeds, which is the last point before
    // a restart could be sent.
    stopAt = [&wanted](const EngineEvent& e) {
        if (e.kind == EngineEventKind::StepResult && e.step == EngineStep::Finish &&
            e.outcome == StepOutcome::ExecOk)
            wanted.store(true);
        return false;  // the engine is not asked to stop: only the flag says so
    };
    EXPECT_FALSE(run(makeImage(1000), EnginePolicy::tool(), config));
    for (const Bytes& r : hid.sent)
        EXPECT_NE(r[1], C::DFU_END_CMD);
    // No restart reached the device, and its mouse function is on again.
    EXPECT_EQ(simBus().view(id).restarts, 0);
    EXPECT_TRUE(simBus().view(id).mouse_enabled);
}

TEST_F(EngineE2E, UpdaterStopSendsAndReportsNothingMore) {
    add("");
    size_t eventsAtStop = 0, sentAtStop = 0;
    stopAt = [&](const EngineEvent& e) {
        // eventsAtStop == 0 keeps only the first crossing of 30%, taking both counts as the stop
        // is asked.
        if (e.kind == EngineEventKind::Progress && e.progress >= 30 && eventsAtStop == 0) {
            eventsAtStop = rec.events.size();
            sentAtStop = hid.sent.size();
            return true;
        }
        return false;
    };
    EXPECT_FALSE(run(makeImage(4000), EnginePolicy::updater()));
    // Both counts must stay as they were at the stop: the updater sends no further report and
    // reports no further event, not even a result.
    EXPECT_EQ(rec.events.size(), eventsAtStop);
    EXPECT_EQ(hid.sent.size(), sentAtStop);
    // The interface is still closed and its lock released.
    EXPECT_FALSE(control.dev_ctrl.isOpen());
    EXPECT_FALSE(control.dev_ctrl.holdsLock());
}

TEST_F(EngineE2E, ProgressOverASuccessfulUpdate) {
    for (bool updater : {false, true}) {
        SetUp();
        rec.events.clear();
        add("restart-delay=100");
        EXPECT_TRUE(run(makeImage(3000), updater ? EnginePolicy::updater() : EnginePolicy::tool()));
        std::vector<int> p = rec.progress();
        ASSERT_GE(p.size(), 8u);
        // The run opens with progress 0, 1, 2, 3 and 8 before the download raises it.
        EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 5), (std::vector<int>{0, 1, 2, 3, 8}));
        // The restart wait starts again from 0. The search begins after the first value so that
        // the opening 0 is skipped.
        auto fallTo0 = std::find(p.begin() + 1, p.end(), 0);
        ASSERT_NE(fallTo0, p.end());
        // Before the wait: rising through the download to 98, then 99 (and 100
        // after the updater's restart command).
        std::vector<int> before(p.begin(), fallTo0);
        EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
        EXPECT_NE(std::find(before.begin(), before.end(), 98), before.end());
        if (updater) {
            EXPECT_EQ(std::vector<int>(before.end() - 2, before.end()),
                      (std::vector<int>{99, 100}));
        } else {
            EXPECT_EQ(before.back(), 99);
        }
        std::vector<int> wait(fallTo0, p.end());
        EXPECT_TRUE(std::is_sorted(wait.begin(), wait.end()));
        EXPECT_EQ(wait.back(), 100);
        // The run ends with its result and the close line, also after the
        // restart wait closed the interface on its own.
        const size_t n = rec.events.size();
        EXPECT_EQ(rec.events[n - 3].kind, EngineEventKind::Result);
        EXPECT_TRUE(rec.events[n - 3].ok);
        EXPECT_EQ(rec.events[n - 2].step, EngineStep::Close);
        EXPECT_EQ(rec.events[n - 1].kind, EngineEventKind::Finished);
    }
}

TEST_F(EngineE2E, SectorSizeZeroIsRefusedBeforeAnythingIsSent) {
    const int id = add("");
    EngineConfig config;
    config.sectorSize = 0;
    EXPECT_FALSE(run(makeImage(300), EnginePolicy::tool(), config));
    EXPECT_TRUE(rec.has(EngineStep::Settings, StepOutcome::InvalidSettings));
    // Neither the transport nor the device saw a single report.
    EXPECT_TRUE(hid.sent.empty());
    EXPECT_TRUE(simBus().view(id).frames.empty());
}

TEST_F(EngineE2E, DeviceFunctions) {
    // Version text a.b.c+d becomes eight bytes a, b, c, 0, d, 0, 0, 0, so 1.2.3+4 gives
    // 1,2,3,0,4,0,0,0 below.
    const int id = add("controller=1.2.3+4,app=5.6.7+8");
    control.list_ctrl.findDevice();
    EngineConfig config;
    {
        // Each engine lives in its own block, so it is destroyed before the events are read and
        // before the next engine uses the same transport.
        UpdateEngine engine(hid, rec, EnginePolicy::tool(), config);
        EXPECT_TRUE(engine.runFunction(UpdateEngine::Function::ReadVersions));
    }
    std::vector<Bytes> versions;
    for (const auto& e : rec.events) {
        if (e.kind == EngineEventKind::Version)
            versions.push_back(e.version);
    }
    EXPECT_EQ(versions, (std::vector<Bytes>{{1, 2, 3, 0, 4, 0, 0, 0}, {5, 6, 7, 0, 8, 0, 0, 0}}));

    // Boot mode skips the logged connection check.
    rec.events.clear();
    {
        UpdateEngine engine(hid, rec, EnginePolicy::tool(), config);
        EXPECT_TRUE(engine.runFunction(UpdateEngine::Function::BootEnter));
    }
    EXPECT_FALSE(rec.started(EngineStep::CheckConnection));
    EXPECT_TRUE(simBus().view(id).boot_mode);
    // Close is the second to last event.
    EXPECT_EQ(rec.events[rec.events.size() - 2].step, EngineStep::Close);

    // No device listed: the open fails, nothing is closed.
    simBus().reset();
    control.list_ctrl.findDevice();
    rec.events.clear();
    {
        UpdateEngine engine(hid, rec, EnginePolicy::tool(), config);
        EXPECT_FALSE(engine.runFunction(UpdateEngine::Function::ReadVersions));
    }
    EXPECT_TRUE(rec.has(EngineStep::Open, StepOutcome::OpenFail));
    EXPECT_FALSE(rec.started(EngineStep::Close));
}

TEST_F(EngineE2E, VersionReadStopsAfterAFailedControllerArea) {
    // drop=00 leaves the first version request, for the controller area, unanswered.
    add("drop=00");
    control.list_ctrl.findDevice();
    UpdateEngine engine(hid, rec, EnginePolicy::tool(), EngineConfig{});
    EXPECT_FALSE(engine.runFunction(UpdateEngine::Function::ReadVersions));
    int versionRequests = 0;
    // The command is each report's second byte. Exactly one version request may appear, so nothing
    // more is asked after the failure.
    for (const Bytes& r : hid.sent)
        versionRequests += r[1] == C::GET_VERSION_CMD;
    EXPECT_EQ(versionRequests, 1);
}

}  // namespace

namespace {

// An interface that already runs the image's version never stands in for
// the updated device that does not come back.
TEST_F(EngineE2E, AnotherDeviceWithTheNewVersionIsNotTheRestartedOne) {
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        SetUp();
        rec.events.clear();
        // The two interfaces share vendor, product and interface and differ only in the instance
        // part of their paths; the engine is held to p alone.
        const std::string p = "\\\\?\\hid#vid_046d&pid_c077&mi_02#1&aa&0&0000#{x}";
        const std::string q = "\\\\?\\hid#vid_046d&pid_c077&mi_02#1&bb&0&0000#{x}";
        // restart=never keeps the updated device from returning, and its app version 1.0.0 differs
        // from the image's.
        const int updated = add("app=1.0.0+0,restart=never,path=" + p);
        add("app=2.1.0+0,path=" + q);  // the version makeImage writes
        EngineConfig config;
        config.preferredPath = p;
        config.onlyPreferred = true;
        config.restartWaitMs = 400;
        EXPECT_FALSE(run(makeImage(300), policy, config));
        EXPECT_TRUE(rec.has(EngineStep::WaitRestart, StepOutcome::Timeout));
        // The 300-byte image did reach the updated device; only its return is missing.
        EXPECT_EQ(simBus().view(updated).image.size(), 300u);
    }
}

TEST_F(EngineE2E, StopWhileTheLastAcknowledgementIsPendingIsNoSuccess) {
    // ack-delay=50 holds acknowledgements back, so the stop at 98% lands while the last one is
    // still awaited.
    add("ack-delay=50");
    stopAt = [](const EngineEvent& e) {
        return e.kind == EngineEventKind::Progress && e.progress == 98;
    };
    EXPECT_FALSE(run(makeImage(700)));
    EXPECT_FALSE(rec.has(EngineStep::Download, StepOutcome::Success));
    EXPECT_FALSE(rec.started(EngineStep::Finish));
    EXPECT_EQ(rec.find(EngineEventKind::Result), nullptr);
    EXPECT_TRUE(rec.has(EngineStep::LeaveDfu, StepOutcome::Success));
}

TEST_F(EngineE2E, SettingsRefusalsComeAfterTheLogStartAndSendNothing) {
    struct Case {
        int sectorSize;
        int interval;
        size_t imageSize;
        SettingsError error;
        uint64_t sectors;
    };
    // Sector counts round up: 300 bytes in 256-byte sectors make 2, and 65537 bytes in 1-byte
    // sectors or 131074 in 2-byte sectors both make 65537, which is refused. A zero sector size is
    // refused before any count, so 0 is reported.
    for (const Case& c : {Case{0, 0, 300, SettingsError::SectorSize, 0},
                          Case{256, -1, 300, SettingsError::Interval, 2},
                          Case{1, 0, 65537, SettingsError::TooManySectors, 65537},
                          Case{2, 0, 65537 * 2, SettingsError::TooManySectors, 65537}}) {
        SetUp();
        rec.events.clear();
        hid.sent.clear();
        const int id = add("");
        EngineConfig config;
        config.sectorSize = c.sectorSize;
        config.transferIntervalMs = c.interval;
        EXPECT_FALSE(run(makeImage(c.imageSize), EnginePolicy::tool(), config));
        ASSERT_GE(rec.events.size(), 3u);
        // Even a refused setting comes after the run's start event.
        EXPECT_EQ(rec.events.front().kind, EngineEventKind::LogStart);
        const EngineEvent* refusal = nullptr;
        for (const auto& e : rec.events) {
            if (e.kind == EngineEventKind::StepResult && e.step == EngineStep::Settings)
                refusal = &e;
        }
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->settingsError, c.error);
        EXPECT_EQ(refusal->sectors, c.sectors);
        EXPECT_LT(refusal->elapsedMs, 1000);  // counted from the run's start, not the epoch
        if (c.error == SettingsError::Interval) {
            EXPECT_EQ(refusal->settingValue, c.interval);
        }
        if (c.error == SettingsError::SectorSize) {
            EXPECT_EQ(refusal->settingValue, c.sectorSize);
        }
        // It ends like any failed step: a failed result, then the end.
        ASSERT_GE(rec.events.size(), 2u);
        // Second to last comes the failed Result, and last comes Finished.
        const EngineEvent& result = rec.events[rec.events.size() - 2];
        EXPECT_EQ(result.kind, EngineEventKind::Result);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(rec.events.back().kind, EngineEventKind::Finished);
        EXPECT_TRUE(hid.sent.empty());
        EXPECT_TRUE(simBus().view(id).frames.empty());
    }
    // The largest image an acknowledgement can number still goes.
    EXPECT_EQ(UpdateEngine::checkTransfer(EngineConfig{}, 65536ull * 256), SettingsError::None);
}

TEST_F(EngineE2E, AbandoningStopFromAnotherThreadEndsSendingAndEventsAtOnce) {
    add("link-ms=1");
    DfuProgram image = makeImage(6000);
    control.list_ctrl.findDevice();
    std::atomic<int> progress{0};
    std::atomic<size_t> events{0};
    // Counts events and keeps the latest progress in atomics, since onEvent runs on the worker
    // thread while the main thread reads them.
    struct Counting : EngineObserver {
        std::atomic<int>& progress;
        std::atomic<size_t>& events;
        Counting(std::atomic<int>& p, std::atomic<size_t>& e) : progress(p), events(e) {}
        void onEvent(const EngineEvent& e) override {
            ++events;
            if (e.kind == EngineEventKind::Progress)
                progress = e.progress;
        }
    } observer(progress, events);
    UpdateEngine engine(hid, observer, EnginePolicy::updater(), EngineConfig{});
    // runUpdate runs on a worker thread; the main thread polls progress every millisecond until it
    // reaches 30%.
    std::thread worker([&] { engine.runUpdate(image); });
    while (progress.load() < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.requestStop();
    // Both counts are taken right after requestStop returns. After the join neither may have
    // grown, so the stop takes effect before any further event or frame.
    const size_t eventsAtStop = events.load();
    const uint64_t framesAtStop = simBus().view(0).frames_total;
    worker.join();
    EXPECT_EQ(events.load(), eventsAtStop);
    EXPECT_EQ(simBus().view(0).frames_total, framesAtStop);
    // The worker has also closed the interface and released its lock.
    EXPECT_FALSE(control.dev_ctrl.isOpen());
    EXPECT_FALSE(control.dev_ctrl.holdsLock());
}

// A restart whose answer never came: a device gone from the bus has
// restarted (its last report may be dropped with it); one still there has not.
TEST_F(EngineE2E, ARestartWithoutAnswerCountsWhenTheDeviceLeft) {
    struct Case {
        const char* device;
        bool ok;
    };
    // With drop=04 the restart's answer never comes. Without a leave delay the device leaves the
    // bus and the restart counts; leave-delay=1500 keeps it there and the restart fails.
    for (const Case& c : {Case{"drop=04", true}, Case{"drop=04,leave-delay=1500", false}}) {
        SetUp();
        rec.events.clear();
        add(c.device);
        control.list_ctrl.findDevice();
        UpdateEngine engine(hid, rec, EnginePolicy::tool(), EngineConfig{});
        EXPECT_EQ(engine.runFunction(UpdateEngine::Function::Restart), c.ok) << c.device;
        EXPECT_TRUE(rec.has(EngineStep::Restart, c.ok ? StepOutcome::Success : StepOutcome::Fail))
            << c.device;
    }
}

// A pause in the restart wait (a suspended laptop) past its limit, right
// after a look that did not find the device: the device came back meanwhile,
// and a fresh look finds it instead of a timeout.
TEST_F(EngineE2E, APauseInTheWaitEndsWithAFreshLookNotATimeout) {
    add("restart-delay=100");
    EngineConfig config;
    config.restartWaitMs = 400;
    rec.hook = nullptr;
    // At the wait's start the transport is told to sleep 900 ms after its next listing, well past
    // the 400 ms limit, so the limit has already passed when that listing's miss is seen.
    stopAt = [&](const EngineEvent& e) {
        if (e.kind == EngineEventKind::StepStarted && e.step == EngineStep::WaitRestart)
            hid.pauseAfterListMs = 900;
        return false;
    };
    // The updater must still end the wait with Success.
    EXPECT_TRUE(run(makeImage(600), EnginePolicy::updater(), config));
    EXPECT_TRUE(rec.has(EngineStep::WaitRestart, StepOutcome::Success));
}

}  // namespace
