/*
 * Turns engine events into coloured UTF-8 log records without any toolkit, so both the Qt and the
 * Win32 windows can render them. logLinesOf switches on the event kind: a step start becomes a
 * numbered title from stepTitle, and a step result becomes an outcome line from outcomeText
 * followed by detail lines chosen by step, outcome and error. A version event becomes a block from
 * versionLines. Placeholders are filled by withArgs rather than by a formatting library.
 * stopLines, hidUnavailableLine and localTimeText take plain values rather than an event.
 */
#include "log_lines.h"

#include <ctime>

#include "device_access.h"
#include "engine/update_engine.h"
#include "texts.h"
#include "version_text.h"

namespace {

DfuLogRecord rec(const std::string& text, Rgb c, int level, bool lineBreak,
                 bool elapsed = false) {
    DfuLogRecord r;
    r.text = text;
    r.color = c;
    r.level = level;
    r.lineBreak = lineBreak;
    r.withElapsed = elapsed;
    return r;
}

// The text of an outcome and whether it reads as good news.
struct OutcomeText {
    int text;
    bool good;
};

// Several outcomes share a text, and the return after the switch covers a value outside the listed
// enumerators.
OutcomeText outcomeText(StepOutcome o) {
    switch (o) {
        case StepOutcome::Success:
            return {TXT_SUCCESS, true};
        case StepOutcome::Fail:
        case StepOutcome::InvalidSettings:
            return {TXT_FAIL, false};
        case StepOutcome::UnknownDevice:
        case StepOutcome::CommFail:
            return {TXT_UNKNOWN_DEVICE, false};
        case StepOutcome::NoReply:
            return {TXT_NO_RESPONSE, false};
        case StepOutcome::SendOk:
            return {TXT_SEND_OK, true};
        case StepOutcome::SendFail:
            return {TXT_SEND_FAIL, false};
        case StepOutcome::ExecOk:
            return {TXT_EXEC_OK, true};
        case StepOutcome::ExecFail:
            return {TXT_EXEC_FAIL, false};
        case StepOutcome::Timeout:
            return {TXT_TIMEOUT, false};
        case StepOutcome::OpenFail:
            return {TXT_OPEN_FAILED, false};
        case StepOutcome::NotToldApart:
            return {TXT_NOT_TOLD_APART, false};
        case StepOutcome::BackWithOldFirmware:
            return {TXT_BACK_OLD_FIRMWARE, false};
        case StepOutcome::Gone:
            return {TXT_DEVICE_LEFT_BUS, false};
    }
    return {TXT_FAIL, false};
}

// `text` with "%1" and "%2" replaced once each.
std::string withArgs(std::string text, const std::string& a1, const std::string& a2) {
    // %1 is replaced first, and then the first %2 found in the result. A missing placeholder
    // leaves the text unchanged, so passing an empty a2 to a text with only %1 changes nothing.
    const size_t p1 = text.find("%1");
    if (p1 != std::string::npos)
        text.replace(p1, 2, a1);
    const size_t p2 = text.find("%2");
    if (p2 != std::string::npos)
        text.replace(p2, 2, a2);
    return text;
}

// "port 1-1.2, PATH", or the path alone where the system cannot tell ports.
std::string portAndPath(const EngineEvent& e) {
    // With an empty port, only the path is shown.
    return e.devicePort.empty() ? e.devicePath : "port " + e.devicePort + ", " + e.devicePath;
}

// Why the settings were refused, with the numbers of the event.
std::string refusalText(const EngineEvent& e) {
    switch (e.settingsError) {
        case SettingsError::TooManySectors:
            // Fills %1 with the event's sector count and %2 with the engine's limit.
            return withArgs(getText(TXT_REFUSED_SECTORS), std::to_string(e.sectors),
                            std::to_string(UpdateEngine::MAX_SECTORS));
        case SettingsError::SectorSize:
            return getText(TXT_REFUSED_BUFFER);
        case SettingsError::Interval:
            return getText(TXT_REFUSED_INTERVAL);
        case SettingsError::NoImage:
            return getText(TXT_REFUSED_NO_IMAGE);
        // None gives an empty text.
        case SettingsError::None:
            break;
    }
    return {};
}

}  // namespace

// A step with no title returns text -1, which logLinesOf treats as no line.
StepTitle stepTitle(EngineStep s) {
    switch (s) {
        case EngineStep::Open:
            return {TXT_OPEN_DEVICE, {0, 0, 255}};
        case EngineStep::CheckConnection:
            return {TXT_CHECK_CONNECTION, {200, 0, 200}};
        case EngineStep::EnterDfu:
            return {TXT_ENTER_DFU, {0, 160, 200}};
        case EngineStep::ConfirmImage:
            return {TXT_CONFIRM_INFO, {178, 34, 34}};
        case EngineStep::Start:
            return {TXT_START_DFU, {0, 100, 255}};
        case EngineStep::Download:
            return {TXT_DOWNLOAD, {138, 43, 226}};
        case EngineStep::Finish:
            return {TXT_DOWNLOAD_DONE, {238, 154, 0}};
        case EngineStep::Restart:
            return {TXT_RESTART, {150, 205, 205}};
        case EngineStep::WaitRestart:
            return {TXT_WAIT_INIT, {255, 100, 0}};
        case EngineStep::ReadVersions:
            return {TXT_READ_DEVICE_VERSION, {0, 0, 0}};
        case EngineStep::Close:
            return {TXT_CLOSE_DEVICE, logcolor::grey};
        case EngineStep::LeaveDfu:
            return {TXT_EXIT_DFU, {0, 160, 200}};
        // Never run by the updater: its settings come checked in the payload,
        // it has no boot-mode buttons, and an area read has a line of its own.
        case EngineStep::Settings:
        case EngineStep::ReadVersionArea:
        case EngineStep::BootEnter:
        case EngineStep::BootLeave:
            break;
    }
    return {};
}

std::string hex8(uint32_t v) {
    // As in the Qt form, 0x600 gives "0x00000600".
    return strFormat("0x%08X", v);
}

std::string trimmedDecimal(double value) {
    // 1.5 becomes "1.500" and then "1.5", and 2.0 loses its zeros and point to become "2". The
    // empty checks stop the loops on an empty format result.
    std::string s = strFormat("%.3f", value);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::string imageSizeText(uint64_t bytes, bool hexadecimal) {
    if (hexadecimal)
        return strFormat("(0x%llX)", (unsigned long long)bytes);
    return trimmedDecimal(double(bytes) / 1024.0) + "KB";
}

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    // Called on the window thread only.
    const std::tm* t = std::localtime(&now);
    // 32 bytes hold the 19 characters of the format plus the terminator.
    char buf[32] = {};
    // A failed conversion or an output that does not fit gives an empty string instead of a
    // partial one.
    if (t == nullptr || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", t) == 0)
        return {};
    return buf;
}

std::vector<DfuLogRecord> versionLines(uint8_t area, const Bytes& v) {
    std::vector<DfuLogRecord> out;
    // Fewer than eight bytes give no lines, since indices 0 to 7 are read below.
    if (v.size() < 8)
        return out;
    const std::string areaName = area == 0 ? "Controller " : area == 1 ? "App " : "";
    // Labels are level 3 without a break and values are level 0 with one, so each label shares a
    // line with its value.
    auto label = [&](const std::string& t, Rgb c = logcolor::black) {
        out.push_back(rec(t, c, 3, false));
    };
    auto value = [&](const std::string& t, Rgb c) { out.push_back(rec(t, c, 0, true)); };
    label(areaName + getText(TXT_FW_VERSION) + ": ", {0, 0, 255});
    value(versionHexText(v), {0, 100, 200});
    label("Major: ");
    value(strFormat("0x%02X", v[0]), {255, 0, 100});
    label("Minor: ");
    value(strFormat("0x%02X", v[1]), {255, 0, 100});
    label("Revision: ");
    // These are little-endian pairs: bytes 2 and 3 holding 0x34 and 0x12 show as 0x1234, and the
    // build number takes bytes 4 to 7 the same way.
    value(strFormat("0x%02X%02X", v[3], v[2]), {0, 0, 200});
    label("Build Num: ");
    value(strFormat("0x%02X%02X%02X%02X", v[7], v[6], v[5], v[4]), {0, 0, 200});
    return out;
}

DfuLogRecord hidUnavailableLine(const std::string& why) {
    DfuLogRecord r;
    // The reason fills %1 and %2 is blanked; the line is level 0 with no elapsed time.
    r.text = withArgs(getText(TXT_HID_UNAVAILABLE), why, "");
    r.color = logcolor::failure;
    r.lineBreak = true;
    return r;
}

std::vector<DfuLogRecord> stopLines(bool deviceOpened) {
    std::vector<DfuLogRecord> out;
    // The stop line is a numbered step in the failure colour.
    out.push_back(rec(getText(TXT_STOP_UPGRADE), logcolor::failure, 1, true));
    // The abandoned worker closes the interface it owns as it ends.
    if (deviceOpened)
        out.push_back(rec(getText(TXT_CLOSE_DEVICE), logcolor::grey, 1, false));
    return out;
}

std::vector<DfuLogRecord> logLinesOf(const EngineEvent& e, const std::string& localTime) {
    std::vector<DfuLogRecord> out;
    switch (e.kind) {
        case EngineEventKind::LogStart: {
            // The date line appears only for a run with time. Otherwise an empty record with no
            // break still carries clearFirst, which empties the log.
            DfuLogRecord r = rec(e.withTime ? localTime : std::string(), logcolor::black, 0,
                                 e.withTime);
            r.clearFirst = true;
            out.push_back(r);
            break;
        }
        case EngineEventKind::StepStarted: {
            if (e.step == EngineStep::ReadVersionArea) {
                // Any area other than 0 is named App here.
                out.push_back(rec(getText(TXT_READ) + (e.area == 0 ? " Controller" : " App"),
                                  {0, 0, 255}, 2, true));
                break;
            }
            const StepTitle t = stepTitle(e.step);
            // Skips the steps that stepTitle has no title for.
            if (t.text >= 0)
                out.push_back(rec(getText(t.text), t.color, 1, true));
            break;
        }
        case EngineEventKind::StepResult: {
            // Outcome lines are nested one level deeper under an area read, and they carry the
            // elapsed time.
            const int level = e.step == EngineStep::ReadVersionArea ? 3 : 2;
            const OutcomeText o = outcomeText(e.outcome);
            // Texts with a %1 receive the event's version in decimal form; other texts pass
            // through unchanged.
            out.push_back(rec(withArgs(getText(o.text), versionDecimalText(e.version), ""),
                              o.good ? logcolor::success : logcolor::failure, level, true, true));
            // The interface actually used, which need not be the one selected.
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success &&
                !e.deviceName.empty())
                out.push_back(rec(e.deviceName + " (" + portAndPath(e) + ")", logcolor::grey, 3, true));
            if (e.step == EngineStep::ConfirmImage && e.outcome == StepOutcome::Success) {
                out.push_back(rec(getText(TXT_FW_INFO) + ": ", logcolor::black, 2, false));
                out.push_back(rec(e.area == 0 ? "Controller" : "App", {255, 100, 0}, 0, true));
            }
            // An empty rule path means there is no access rule file to name, so the permission
            // hint is skipped.
            const std::string rule = platform::deviceAccessRuleFile();
            if (e.outcome == StepOutcome::OpenFail && e.openError == OpenError::PermissionDenied &&
                !rule.empty()) {
                // Falls back to a generic node name when the event has no path.
                const std::string node = e.devicePath.empty() ? "hidraw" : e.devicePath;
                out.push_back(rec(withArgs(getText(TXT_OPEN_PERMISSION_HINT), node, rule),
                                  logcolor::grey, 3, true));
            }
            if (e.outcome == StepOutcome::OpenFail && e.openError == OpenError::HidUnavailable)
                out.push_back(rec(withArgs(getText(TXT_HID_UNAVAILABLE), e.detail, ""),
                                  logcolor::grey, 3, true));
            // A Settings result adds the refusal reason from refusalText, which is empty when the
            // error is None.
            if (e.step == EngineStep::Settings)
                out.push_back(rec(refusalText(e), logcolor::grey, 3, true));
            // On a failed download, the file size and the position reached are logged as
            // eight-digit hex.
            if (e.step == EngineStep::Download && e.outcome == StepOutcome::Fail) {
                out.push_back(rec(getText(TXT_FILE_SIZE) + ": ", logcolor::black, 2, false));
                out.push_back(rec(hex8(e.fileSize), {255, 100, 0}, 0, true));
                out.push_back(rec(getText(TXT_FAIL_POSITION) + ": ", logcolor::failure, 2, false));
                out.push_back(rec(hex8(e.position), logcolor::failure, 0, true));
            }
            break;
        }
        case EngineEventKind::Version: {
            out.push_back(rec(getText(TXT_SUCCESS), logcolor::success, 3, true, true));
            auto block = versionLines(e.area, e.version);
            out.insert(out.end(), block.begin(), block.end());
            break;
        }
        case EngineEventKind::Result:
            out.push_back(rec(getText(e.ok ? TXT_UPGRADE_SUCCESS : TXT_UPGRADE_FAIL),
                              e.ok ? logcolor::success : logcolor::failure, 1, true));
            break;
        case EngineEventKind::Progress:
        case EngineEventKind::DeviceSelected:
        case EngineEventKind::StopDeferred:  // a stop abandons the updater's run at once
        case EngineEventKind::Finished:
            break;
    }
    // Set last so that every record of the event, the version block included, holds its elapsed
    // time; only records with withElapsed show it.
    for (DfuLogRecord& r : out)
        r.elapsedMs = e.elapsedMs;
    return out;
}
