// The updater's logic without any toolkit: the records that refusals and
// stops become, in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/update_engine.h"
#include "log_lines.h"
#include "texts.h"

namespace {

// Reduces the records to their texts alone, in order, so each test compares only the wording; no
// records give an empty vector.
std::vector<std::string> textsOf(const std::vector<DfuLogRecord>& records) {
    std::vector<std::string> out;
    for (const DfuLogRecord& r : records)
        out.push_back(r.text);
    return out;
}

// A refused run says why, with the numbers, and ends with the failed result.
TEST(UpdaterLogic, ARefusalSaysWhy) {
    // One case per expected refusal: the language to show it in (1 English, 0 Chinese, as the
    // texts show), the settings error, and the exact reason line.
    struct Case {
        int language;
        SettingsError error;
        std::string reason;
    };
    const Case cases[] = {
        {1, SettingsError::TooManySectors,
         "The image needs 70313 sectors at this buffer size, more than the 65536 an "
         "acknowledgement can number: choose a larger device buffer"},
        {0, SettingsError::TooManySectors,
         "固件需要 70313 个扇区，超过应答可编号的 65536 个：请选择更大的设备缓存"},
        {1, SettingsError::SectorSize, "The device buffer size must be greater than 0"},
        {0, SettingsError::Interval, "传输间隔不能为负数"},
        {1, SettingsError::NoImage, "No firmware is loaded"},
    };
    for (const Case& c : cases) {
        setLanguage(c.language);
        EngineEvent e;
        e.kind = EngineEventKind::StepResult;
        e.step = EngineStep::Settings;
        e.outcome = StepOutcome::InvalidSettings;
        e.settingsError = c.error;
        // Set for every case, but only the TooManySectors reasons quote it, as 70313 beside the
        // fixed 65536 an acknowledgement can number.
        e.sectors = 70313;
        const auto lines = textsOf(logLinesOf(e));
        // A refusal gives exactly two lines, the generic failure heading and then the reason; the
        // streamed reason names the case that broke.
        ASSERT_EQ(lines.size(), 2u) << c.reason;
        EXPECT_EQ(lines[0], getText(TXT_FAIL));
        EXPECT_EQ(lines[1], c.reason);

        // A failed Result event is built on its own, and it must give the single upgrade-failed
        // line.
        EngineEvent result;
        result.kind = EngineEventKind::Result;
        result.ok = false;
        EXPECT_EQ(textsOf(logLinesOf(result)), std::vector<std::string>{getText(TXT_UPGRADE_FAIL)});
    }
}

// The interface opened is named: it need not be the one selected.
TEST(UpdaterLogic, TheOpenedInterfaceIsNamed) {
    setLanguage(1);
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Open;
    e.outcome = StepOutcome::Success;
    e.deviceName = "KELTO DFU Receiver(mi_02-1)";
    e.devicePath = "\\\\?\\hid#vid_046d&pid_c077&mi_02#1";
    // The second line joins name and path as "name (path)", so the log names the interface
    // actually opened.
    EXPECT_EQ(textsOf(logLinesOf(e)),
              (std::vector<std::string>{getText(TXT_SUCCESS),
                                        "KELTO DFU Receiver(mi_02-1) (\\\\?\\hid#vid_046d&pid_c077&mi_02#1)"}));
}

TEST(UpdaterLogic, AStopNamesTheCloseOnlyOfAnOpenedInterface) {
    setLanguage(1);
    // Without an opened interface only the stop line appears; with one, the close line follows it.
    EXPECT_EQ(textsOf(stopLines(false)), std::vector<std::string>{"Stop Upgrade"});
    EXPECT_EQ(textsOf(stopLines(true)), (std::vector<std::string>{"Stop Upgrade", "Close USB Device"}));
}

}  // namespace
