// Which interface counts as the updated device when it comes back: the
// engine over the real HID transport and the in-process simulated bus. Where
// ports are known the device at the same port is the one; where they are not
// (port=none) the path rules decide, with neighbours that restart under new
// paths during the wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "device_run.h"
#include "dfu_usb_com.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "version_text.h"

namespace {

using C = DfuUsbCom;

struct Recorder : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        events.push_back(e);
        if (hook)
            hook(e);
    }
    const EngineEvent* result(EngineStep step) const {
        for (const auto& e : events) {
            if (e.kind == EngineEventKind::StepResult && e.step == step)
                return &e;
        }
        return nullptr;
    }
    std::vector<EngineEvent> events;
    std::function<void(const EngineEvent&)> hook;
};

DfuProgram makeImage() {
    ImageLayout s;
    s.major = 2;
    s.minor = 1;  // 2.1.0+0
    DfuProgram p;
    EXPECT_TRUE(p.setAndCheckProgramDatas(buildImage(Bytes(400, 0x11), s)));
    return p;
}

// Interface locks are shared by every process of the machine: the path
// carries this process's id, so that tests running at once never meet.
std::string pathOf(const char* tag) {
    return std::string("\\\\?\\hid#vid_046d&pid_c077&mi_02#1&") + tag + "-" +
           std::to_string(::getpid()) + "&0&0000#{x}";
}

// Restarts the device at `path` as another program would.
void restartOther(const std::string& path) {
    HidDeviceControl control;
    HidDfuTransport t(control);
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.send(C::getDFUEndCmd(0)));
    t.read(C::REPLY_TIMEOUT_MS, 64);
    t.close();
}

// Updates the devices at `paths` at once, each on a run of its own; gives
// each run's wait results and whether it succeeded.
struct TogetherResult {
    std::vector<StepOutcome> waits;
    bool succeeded = false;
};
std::vector<TogetherResult> updateTogether(const std::vector<std::string>& paths, int waitMs,
                                           const DfuProgram& image) {
    std::vector<TogetherResult> out(paths.size());
    std::vector<std::unique_ptr<DeviceRun>> runs;
    for (size_t i = 0; i < paths.size(); ++i) {
        RunRequest r;
        r.image = image;
        r.vid = HidDeviceList::DEFAULT_VID;
        r.pid = HidDeviceList::DEFAULT_PID;
        r.filter = HidDeviceList::DEFAULT_FILTER;
        r.config.preferredPath = paths[i];
        r.config.onlyPreferred = true;
        r.config.selectedIndex = -1;
        r.config.restartWaitMs = waitMs;
        runs.push_back(std::make_unique<DeviceRun>(r, [&out, i](const EngineEvent& e) {
            if (e.kind == EngineEventKind::StepResult && e.step == EngineStep::WaitRestart)
                out[i].waits.push_back(e.outcome);
        }));
    }
    for (auto& r : runs)
        EXPECT_TRUE(r->start());
    for (auto& r : runs)
        r->join();
    for (size_t i = 0; i < runs.size(); ++i)
        out[i].succeeded = runs[i]->succeeded();
    return out;
}

class RestartIdentity : public ::testing::Test {
protected:
    void SetUp() override { simBus().reset(); }
    void TearDown() override { simBus().reset(); }

    int add(const std::string& text) {
        SimDeviceDescription layout;
        std::string error;
        EXPECT_TRUE(parseDeviceDescription(text, layout, error)) << error;
        return simBus().addDevice(layout);
    }

    // Updates the device at `path` only; `neighbour`, if set, is restarted by
    // someone else at `when`: before the open, once the wait for the updated
    // device has begun, or from another thread while the image goes out.
    enum class When { BeforeOpen, InWait, Meanwhile };
    bool updateOnly(const std::string& path, EnginePolicy policy, const std::string& neighbour = {},
                    When when = When::InWait) {
        if (!neighbour.empty() && when == When::BeforeOpen)
            restartOther(neighbour);
        HidDeviceControl control;
        control.list_ctrl.findDevice();
        HidDfuTransport hid(control);
        EngineConfig config;
        config.preferredPath = path;
        config.onlyPreferred = true;
        config.selectedIndex = -1;
        config.restartWaitMs = 800;
        UpdateEngine engine(hid, rec, policy, config);
        engine_ = &engine;
        std::thread other;
        rec.hook = [&](const EngineEvent& e) {
            if (onEvent)
                onEvent(e);
            if (neighbour.empty() || e.kind != EngineEventKind::StepStarted)
                return;
            if (when == When::InWait && e.step == EngineStep::WaitRestart)
                restartOther(neighbour);
            if (when == When::Meanwhile && e.step == EngineStep::Download)
                other = std::thread([&] { restartOther(neighbour); });
        };
        const bool ok = engine.runUpdate(makeImage());
        rec.hook = nullptr;
        if (other.joinable())
            other.join();
        stopped = engine.runStopped();
        engine_ = nullptr;
        return ok;
    }

    bool sawEvent(EngineEventKind kind) const {
        return std::any_of(rec.events.begin(), rec.events.end(),
                           [&](const EngineEvent& e) { return e.kind == kind; });
    }

    Recorder rec;
    std::function<void(const EngineEvent&)> onEvent;  // sees every event of updateOnly
    UpdateEngine* engine_ = nullptr;  // the engine of the update in progress
    bool stopped = false;             // the last update ended because of a stop
};

// Without ports: the updated device never returns, or returns with its old
// firmware, while a neighbour that already runs the new version restarts
// under a new path.
TEST_F(RestartIdentity, WithoutPortsANeighbourBackUnderANewPathIsNeverTheUpdatedDevice) {
    struct Case {
        const char* updated;     // how the updated device restarts
        const char* serials[2];  // serial numbers of the updated device and the neighbour
        StepOutcome outcome;
    };
    const Case cases[] = {
        {"never", {"", ""}, StepOutcome::NotToldApart},
        {"old-version", {"", ""}, StepOutcome::NotToldApart},
        {"never", {"SN-P", "SN-A"}, StepOutcome::Timeout},
        {"old-version", {"SN-P", "SN-A"}, StepOutcome::Timeout},
        {"never", {"", "SN-A"}, StepOutcome::Timeout},  // the neighbour's serial was listed
    };
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        for (const Case& c : cases) {
            SetUp();
            rec.events.clear();
            const std::string p = pathOf("pp"), a = pathOf("aa");
            add(std::string("port=none,app=1.0.0+0,restart-delay=50,restart=") + c.updated +
                ",serial=" + c.serials[0] + ",path=" + p);
            add(std::string("port=none,app=2.1.0+0,restart=new-path,restart-delay=50,serial=") +
                c.serials[1] + ",path=" + a);
            const std::string what =
                std::string(c.updated) + " " + c.serials[0] + "/" + c.serials[1] +
                (policy.stop == EnginePolicy::tool().stop ? " tool" : " updater");
            EXPECT_FALSE(updateOnly(p, policy, a)) << what;
            const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
            ASSERT_NE(wait, nullptr) << what;
            EXPECT_EQ(wait->outcome, c.outcome) << what;
        }
    }
}

// Without ports, where nothing else could be it, a new path is the updated
// device's, and a serial number tells it apart from a neighbour that
// restarts at once.
TEST_F(RestartIdentity, WithoutPortsTheUpdatedDeviceUnderANewPathIsFound) {
    struct Case {
        const char* serials[2];
        bool neighbourRestarts;
    };
    for (const Case& c :
         {Case{{"", ""}, false}, Case{{"SN-P", "SN-A"}, true}, Case{{"SN-P", ""}, true}}) {
        SetUp();
        rec.events.clear();
        const std::string p = pathOf("pp"), a = pathOf("aa");
        add(std::string("port=none,app=1.0.0+0,restart=new-path,restart-delay=50,serial=") +
            c.serials[0] + ",path=" + p);
        add(std::string("port=none,app=2.1.0+0,restart=new-path,restart-delay=50,serial=") +
            c.serials[1] + ",path=" + a);
        EXPECT_TRUE(updateOnly(p, EnginePolicy::tool(), c.neighbourRestarts ? a : ""))
            << c.serials[0] << "/" << c.serials[1];
    }
}

// A lost or wrong answer to the restart command: the wait decides.
TEST_F(RestartIdentity, AnUnansweredRestartIsDecidedByTheWait) {
    // The number of requests up to and with the restart command.
    const std::string p = pathOf("pp");
    int restartRequest = 0;
    {
        const int id = add("app=1.0.0+0,restart=never,path=" + p);
        updateOnly(p, EnginePolicy::tool());
        restartRequest = int(simBus().view(id).frames_total);
    }
    // A missing answer from a device that left the bus counts as the restart
    // it is; a wrong answer does not.
    struct Case {
        std::string device;
        bool ok;
        StepOutcome restart;
    };
    const std::string wrong = "fault=wrong@" + std::to_string(restartRequest);
    for (const Case& c : {Case{"drop=04", true, StepOutcome::Success},
                          Case{wrong, true, StepOutcome::Fail},
                          Case{"drop=04,restart=never", false, StepOutcome::Success}}) {
        SetUp();
        rec.events.clear();
        add("app=1.0.0+0,restart-delay=400,path=" + p + "," + c.device);
        EXPECT_EQ(updateOnly(p, EnginePolicy::tool()), c.ok) << c.device;
        const EngineEvent* restart = rec.result(EngineStep::Restart);
        ASSERT_NE(restart, nullptr) << c.device;
        EXPECT_EQ(restart->outcome, c.restart) << c.device;
        ASSERT_NE(rec.result(EngineStep::WaitRestart), nullptr) << c.device;
    }
}

// Without ports: two devices updated at once, both coming back under new
// paths. Only distinct serial numbers tell them apart; none, or one that both
// carry, cannot. Their time off the bus is long, so that it overlaps on a
// slow machine too.
TEST_F(RestartIdentity, WithoutPortsTwoDevicesBackUnderNewPathsAtOnce) {
    struct Case {
        const char* serials[2];
        bool told;
    };
    for (const Case& c :
         {Case{{"SN0", "SN1"}, true}, Case{{"", ""}, false}, Case{{"SAME", "SAME"}, false}}) {
        SetUp();
        const std::vector<std::string> paths = {pathOf("d1"), pathOf("d2")};
        for (int i = 0; i < 2; ++i) {
            add("port=none,app=1.0.0+0,restart=new-path,restart-delay=1500,path=" +
                paths[size_t(i)] + ",serial=" + c.serials[i]);
        }
        const std::vector<TogetherResult> runs = updateTogether(paths, 4000, makeImage());
        for (int i = 0; i < 2; ++i) {
            const std::vector<StepOutcome> expected = {c.told ? StepOutcome::Success
                                                              : StepOutcome::NotToldApart};
            EXPECT_EQ(runs[size_t(i)].waits, expected)
                << "device " << i << " serial '" << c.serials[i] << "'";
            EXPECT_EQ(runs[size_t(i)].succeeded, c.told) << i;
        }
    }
}

// Without ports, two devices updated at once that come back under each
// other's nodes (hidraw nodes are reused): a serial number that only one
// device carries finds each, although its node was listed before.
TEST_F(RestartIdentity, WithoutPortsUniqueSerialNumbersOutweighReusedNodes) {
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const int id = add("port=none,app=1.0.0+0,restart=lowest-free,restart-delay=" +
                           std::to_string(400 - 300 * i) + ",serial=SN" + std::to_string(i));
        paths.push_back(simBus().view(id).path);
    }
    const std::vector<TogetherResult> runs = updateTogether(paths, 3000, makeImage());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[size_t(i)].waits, std::vector<StepOutcome>{StepOutcome::Success}) << i;
        EXPECT_TRUE(runs[size_t(i)].succeeded) << i;
    }
    // The nodes were exchanged.
    EXPECT_EQ(simBus().view(0).path, paths[1]);
    EXPECT_EQ(simBus().view(1).path, paths[0]);
}

// With ports the device at the updated device's port is the one, whatever
// paths and versions the others show: the updated device never returns, or
// returns with its old firmware, while a neighbour that already runs the new
// version restarts under a new path before the open, during the wait, or
// from another thread while the image goes out.
TEST_F(RestartIdentity, ANeighbourIsNeverTheUpdatedDevice) {
    struct Case {
        const char* updated;
        StepOutcome outcome;
    };
    const Case cases[] = {{"never", StepOutcome::Timeout},
                          {"old-version", StepOutcome::BackWithOldFirmware}};
    const When whens[] = {When::BeforeOpen, When::InWait, When::Meanwhile};
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        for (When when : whens) {
            for (bool serials : {false, true}) {
                for (const Case& c : cases) {
                    SetUp();
                    rec.events.clear();
                    const std::string p = pathOf("pp"), a = pathOf("aa");
                    add(std::string("app=1.0.0+0,restart-delay=50,restart=") + c.updated +
                        ",path=" + p + (serials ? ",serial=SN-P" : ""));
                    add("app=2.1.0+0,restart=new-path,restart-delay=50,path=" + a +
                        (serials ? ",serial=SN-A" : ""));
                    const std::string what =
                        std::string(c.updated) + " when " + std::to_string(int(when)) +
                        (serials ? " serials" : "") +
                        (policy.stop == EnginePolicy::tool().stop ? " tool" : " updater");
                    EXPECT_FALSE(updateOnly(p, policy, a, when)) << what;
                    const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
                    ASSERT_NE(wait, nullptr) << what;
                    EXPECT_EQ(wait->outcome, c.outcome) << what;
                    if (c.outcome == StepOutcome::BackWithOldFirmware) {
                        EXPECT_EQ(versionDecimalText(wait->version), "1.0.0+0") << what;
                    }
                }
            }
        }
    }
}

// Two devices whose restarts overlap exchange their nodes, as hidraw nodes
// are reused: the updated device is found under its neighbour's old path,
// and the neighbour, back with the image's version under the updated
// device's old path, is not taken for it.
TEST_F(RestartIdentity, DevicesThatExchangePathsAreToldApartByTheirPorts) {
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        for (bool serials : {false, true}) {
            SetUp();
            rec.events.clear();
            const int updated =
                add(std::string("app=1.0.0+0,restart=lowest-free,restart-delay=300") +
                    (serials ? ",serial=SN-P" : ""));
            const int neighbour =
                add(std::string("app=2.1.0+0,restart=lowest-free,restart-delay=20") +
                    (serials ? ",serial=SN-A" : ""));
            const std::string p = simBus().view(updated).path, a = simBus().view(neighbour).path;
            EXPECT_TRUE(updateOnly(p, policy, a)) << serials;
            // The exchange did happen.
            EXPECT_EQ(simBus().view(updated).path, a);
            EXPECT_EQ(simBus().view(neighbour).path, p);
            EXPECT_EQ(versionDecimalText(simBus().view(updated).app_version), "2.1.0+0");
        }
    }
}

// A device that comes back at another port is not the one that was opened,
// whatever its path, serial number or version.
TEST_F(RestartIdentity, ADeviceMovedToAnotherPortIsNotTheUpdatedDevice) {
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        SetUp();
        rec.events.clear();
        const std::string p = pathOf("pp");
        add("app=1.0.0+0,restart-delay=50,port=1-1.2,return-port=1-1.4,serial=SN,path=" + p);
        EXPECT_FALSE(updateOnly(p, policy));
        const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(wait->outcome, StepOutcome::Timeout);
        // The timeout says where the device was seen instead.
        EXPECT_EQ(wait->devicePort, "1-1.2");
        EXPECT_EQ(wait->deviceSerial, "SN");
        EXPECT_EQ(wait->serialSeenAt, "1-1.4");
        EXPECT_FALSE(wait->otherAtPort);
    }
}

// Where the opened device had a serial number, what comes back at its port
// must carry the same one: another board swapped in, with another serial
// number or none, is not it, and the timeout names what is there.
TEST_F(RestartIdentity, AnotherBoardAtThePortIsNotTheUpdatedDevice) {
    for (const char* other : {"", "SN-X"}) {
        SetUp();
        rec.events.clear();
        const std::string p = pathOf("pp");
        add(std::string("app=1.0.0+0,restart-delay=50,port=1-3,serial=SN-P,return-serial=") +
            other + ",path=" + p);
        EXPECT_FALSE(updateOnly(p, EnginePolicy::tool())) << other;
        const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
        ASSERT_NE(wait, nullptr) << other;
        EXPECT_EQ(wait->outcome, StepOutcome::Timeout) << other;
        EXPECT_TRUE(wait->otherAtPort) << other;
        EXPECT_EQ(wait->otherSerial, other);
        EXPECT_EQ(wait->devicePort, "1-3");
        EXPECT_EQ(wait->serialSeenAt, "");
    }
}

// The device that came back is judged by the area the image was assigned
// to: the other area carrying the image's version number proves nothing.
TEST_F(RestartIdentity, OnlyTheImagesAreaTellsTheUpdatedDevice) {
    struct Case {
        const char* device;
        bool updated;
        StepOutcome wait;
    };
    const Case cases[] = {
        // The controller already runs 2.1.0+0; the application never took the image.
        {"area=1,controller=2.1.0+0,restart=old-version", false,
         StepOutcome::BackWithOldFirmware},
        {"area=1,controller=2.1.0+0,restart=old-version,port=none", false, StepOutcome::Timeout},
        {"area=0,app=2.1.0+0,restart=old-version", false, StepOutcome::BackWithOldFirmware},
        {"area=0", true, StepOutcome::Success},
        {"area=1,controller=2.1.0+0", true, StepOutcome::Success},
    };
    for (EnginePolicy policy : {EnginePolicy::tool(), EnginePolicy::updater()}) {
        for (const Case& c : cases) {
            SetUp();
            rec.events.clear();
            const std::string p = pathOf("ar");
            add(std::string(c.device) + ",restart-delay=50,path=" + p);
            EXPECT_EQ(updateOnly(p, policy), c.updated) << c.device;
            const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
            ASSERT_NE(wait, nullptr) << c.device;
            EXPECT_EQ(wait->outcome, c.wait) << c.device;
            if (c.wait == StepOutcome::BackWithOldFirmware) {
                EXPECT_EQ(versionDecimalText(wait->version), "1.0.0+0") << c.device;
            }
        }
    }
}

// Once the restart request has gone out a stop waits for the device's
// verdict, says so, and the result is the truth; a second stop ends the
// wait at once.
TEST_F(RestartIdentity, AStopAfterTheRestartWaitsForTheVerdict) {
    struct Case {
        const char* device;
        int stops;
        bool updated;
        bool stoppedRun;
        bool waitResult;
        StepOutcome wait;
    };
    const Case cases[] = {
        {"restart-delay=200", 1, true, false, true, StepOutcome::Success},
        {"restart-delay=200,restart=old-version", 1, false, false, true,
         StepOutcome::BackWithOldFirmware},
        {"restart=never", 1, false, false, true, StepOutcome::Timeout},
        {"restart-delay=200", 2, false, true, false, StepOutcome::Success},
    };
    for (const Case& c : cases) {
        SetUp();
        rec.events.clear();
        const std::string p = pathOf("st");
        add(std::string(c.device) + ",app=1.0.0+0,path=" + p);
        const int stops = c.stops;
        // The stops come from the front end the moment the wait begins.
        onEvent = [this, stops](const EngineEvent& e) {
            if (e.kind == EngineEventKind::StepStarted && e.step == EngineStep::WaitRestart) {
                for (int i = 0; i < stops; ++i)
                    engine_->requestStop();
            }
        };
        EXPECT_EQ(updateOnly(p, EnginePolicy::tool()), c.updated) << c.device;
        onEvent = nullptr;
        EXPECT_EQ(stopped, c.stoppedRun) << c.device;
        // Two stops at once end the wait before it could say it goes on.
        EXPECT_EQ(sawEvent(EngineEventKind::StopDeferred), c.stops == 1) << c.device;
        // A judged run shows its result; a stopped one does not.
        EXPECT_EQ(sawEvent(EngineEventKind::Result), c.waitResult) << c.device;
        const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
        ASSERT_EQ(wait != nullptr, c.waitResult) << c.device;
        if (wait) {
            EXPECT_EQ(wait->outcome, c.wait) << c.device;
        }
    }
}

// Devices updated at once that come back under new paths together: each is
// found at its port, without serial numbers, with distinct ones and with
// one serial number shared by both.
TEST_F(RestartIdentity, DevicesBackTogetherAreToldApartByTheirPorts) {
    const char* restarts[] = {"new-path", "lowest-free"};
    const char* serials[][2] = {{"", ""}, {"SN0", "SN1"}, {"SAME", "SAME"}};
    for (const char* restart : restarts) {
        for (const auto& serial : serials) {
            SetUp();
            std::vector<std::string> paths;
            for (int i = 0; i < 2; ++i) {
                const int id =
                    add(std::string("app=1.0.0+0,restart=") + restart +
                        ",restart-delay=" + std::to_string(400 - 300 * i) + ",serial=" + serial[i]);
                paths.push_back(simBus().view(id).path);
            }
            const std::vector<TogetherResult> runs = updateTogether(paths, 3000, makeImage());
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(runs[size_t(i)].waits, std::vector<StepOutcome>{StepOutcome::Success})
                    << restart << " " << serial[i] << " device " << i;
                EXPECT_TRUE(runs[size_t(i)].succeeded) << restart << " device " << i;
            }
        }
    }
}

}  // namespace

// A device that stays on the bus a moment after acknowledging the restart
// still answers with its old firmware there: the wait judges only what comes
// back after it was seen gone.
TEST_F(RestartIdentity, ADeviceStillOnTheBusAfterTheRestartIsNotJudgedUntilItLeft) {
    struct Case {
        const char* device;
        bool updated;
        StepOutcome wait;
    };
    const Case cases[] = {
        {"port=1-4,leave-delay=150,restart-delay=100", true, StepOutcome::Success},
        {"port=none,leave-delay=150,restart-delay=100", true, StepOutcome::Success},
        {"port=1-4,leave-delay=150,restart-delay=100,restart=old-version", false,
         StepOutcome::BackWithOldFirmware},
    };
    for (const Case& c : cases) {
        SetUp();
        rec.events.clear();
        const std::string p = pathOf("lv");
        add(std::string(c.device) + ",app=1.0.0+0,path=" + p);
        EXPECT_EQ(updateOnly(p, EnginePolicy::updater()), c.updated) << c.device;
        const EngineEvent* wait = rec.result(EngineStep::WaitRestart);
        ASSERT_NE(wait, nullptr) << c.device;
        EXPECT_EQ(wait->outcome, c.wait) << c.device;
        EXPECT_EQ(simBus().view(0).restarts, 1) << c.device;
    }
}
