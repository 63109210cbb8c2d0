// Every report of an update, for both policies, met by a disconnect, a
// dropped reply and a wrong reply: each run ends in a reported failure unless
// the device really holds the new image, releases the interface and its lock,
// and leaves the bus ready for the next update.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "image_writer.h"
#include "sim_bus.h"
#include "sim_description.h"

namespace {

struct Quiet : EngineObserver {
    void onEvent(const EngineEvent&) override {}
};

DfuProgram smallImage() {
    ImageLayout s;
    s.major = 3;
    s.minor = 7;
    Bytes body(228);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13 + 5);
    DfuProgram p;
    EXPECT_TRUE(p.setAndCheckProgramDatas(buildImage(body, s)));
    return p;
}

const char* const kDevice = "buffer=128,restart-delay=20";

int addDevice(const std::string& text) {
    SimDeviceDescription desc;
    std::string error;
    EXPECT_TRUE(parseDeviceDescription(text, desc, error)) << error;
    return simBus().addDevice(desc);
}

// One update on the bus as it is, its events to `observer` if given; true
// when the engine reported success.
bool update(const EnginePolicy& policy, const DfuProgram& image,
            EngineObserver* observer = nullptr) {
    HidDeviceControl control;
    control.list_ctrl.findDevice();
    HidDfuTransport transport(control);
    Quiet quiet;
    EngineConfig config;
    config.sectorSize = 128;
    config.restartWaitMs = 600;
    UpdateEngine engine(transport, observer ? *observer : quiet, policy, config);
    const bool ok = engine.runUpdate(image);
    // The run released what it opened.
    EXPECT_FALSE(control.dev_ctrl.isOpen());
    EXPECT_FALSE(control.dev_ctrl.holdsLock());
    return ok;
}

struct MatrixCase {
    bool updater;
    const char* fault;
};
void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << (c.updater ? "updater_" : "tool_") << c.fault;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    void SetUp() override { simBus().reset(); }
    void TearDown() override { simBus().reset(); }
};

TEST_P(FaultMatrix, EveryReportIndexEndsHonestly) {
    const MatrixCase& c = GetParam();
    const EnginePolicy policy = c.updater ? EnginePolicy::updater() : EnginePolicy::tool();
    const DfuProgram image = smallImage();
    const Bytes newVersion = image.dfu_head.ih_ver.toBytes();

    // How many requests a clean update makes, restart wait included.
    const int clean = addDevice(kDevice);
    ASSERT_TRUE(update(policy, image));
    const uint64_t requests = simBus().view(clean).frames_total;
    ASSERT_GT(requests, 10u);

    for (uint64_t n = 1; n <= requests + 1; ++n) {
        SCOPED_TRACE("fault=" + std::string(c.fault) + "@" + std::to_string(n));
        simBus().reset();
        const int id =
            addDevice(std::string(kDevice) + ",fault=" + c.fault + "@" + std::to_string(n));
        const bool ok = update(policy, image);
        const SimDeviceView v = simBus().view(id);
        if (ok) {
            // Never a success while the device does not hold the new image.
            EXPECT_EQ(v.app_version, newVersion);
            EXPECT_EQ(v.image, image.file_datas);
        }
        // The tool's rules take a device that still answers out of DFU mode.
        if (!ok && !c.updater && v.present) {
            EXPECT_TRUE(v.mouse_enabled) << simStateName(v.state);
        }
        // The bus is not wedged: the next update of a sound device succeeds.
        simBus().unplug(id);
        const int next = addDevice(kDevice);
        EXPECT_TRUE(update(policy, image));
        EXPECT_EQ(simBus().view(next).app_version, newVersion);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrix,
                         ::testing::Values(MatrixCase{false, "disconnect"},
                                           MatrixCase{false, "drop"}, MatrixCase{false, "wrong"},
                                           MatrixCase{true, "disconnect"}, MatrixCase{true, "drop"},
                                           MatrixCase{true, "wrong"}),
                         [](const ::testing::TestParamInfo<MatrixCase>& i) {
                             return std::string(i.param.updater ? "updater_" : "tool_") +
                                    i.param.fault;
                         });

}  // namespace

namespace {

struct Outcomes : EngineObserver {
    void onEvent(const EngineEvent& e) override {
        const bool good = e.outcome == StepOutcome::Success || e.outcome == StepOutcome::SendOk ||
                          e.outcome == StepOutcome::ExecOk;
        if (e.kind == EngineEventKind::StepResult && !good)
            failed.push_back(e);
    }
    std::vector<EngineEvent> failed;
};

// A device that left the bus is reported gone at the step that met it; one
// that is still there and silent is not.
TEST(LeftTheBus, TheStepThatMetADepartureSaysSo) {
    struct Case {
        const char* fault;
        EngineStep step;
        StepOutcome outcome;
    };
    const Case cases[] = {
        {"disconnect-after=100", EngineStep::Download, StepOutcome::Gone},
        {"fault=disconnect@3", EngineStep::EnterDfu, StepOutcome::Gone},
        {"drop=3", EngineStep::Finish, StepOutcome::SendFail},
    };
    for (const Case& c : cases) {
        simBus().reset();
        addDevice(std::string(kDevice) + "," + c.fault);
        Outcomes seen;
        EXPECT_FALSE(update(EnginePolicy::tool(), smallImage(), &seen)) << c.fault;
        ASSERT_FALSE(seen.failed.empty()) << c.fault;
        EXPECT_EQ(int(seen.failed.front().step), int(c.step)) << c.fault;
        EXPECT_EQ(int(seen.failed.front().outcome), int(c.outcome))
            << c.fault << " cause " << int(seen.failed.front().cause);
    }
    simBus().reset();
}

}  // namespace
