/*
 * Turns the update engine's events, stop requests, export results and settings issues into
 * FaceLogRecord lines for the DFU page's log view, taking words from the language texts and a
 * colour for each outcome or step. Each record carries a level, a title, an optional elapsed time
 * and optional coloured spans; a record with joinsPrevious continues the previous entry, and one
 * with clearFirst starts a fresh log. faceLogLinesOf is the entry for engine events and dispatches
 * by kind to the step-result and version builders in the anonymous namespace, while the page calls
 * the stop, export and refusal builders directly. Event kinds that only move the bar, the
 * selection or the run's end yield no lines.
 */
#include "face_log_lines.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

#include "core_path.h"
#include "device_access.h"
#include "engine/update_engine.h"
#include "face_settings.h"
#include "language_control.h"
#include "text_ids.h"
#include "version_text.h"

namespace {

const QColor GREEN(0, 200, 0);
const QColor RED(200, 0, 0);
const QColor GREY(100, 100, 100);
const QColor BLUE(0, 0, 255);
const QColor ORANGE(255, 100, 0);

// The word for a step outcome and whether it counts as success, which picks green or red.
struct OutcomeText {
    const char* id;
    bool success;
};

// In the order of StepOutcome.
const OutcomeText kOutcomes[] = {
    {txt::SUCCESS_STR, true},
    {txt::FAIL_STR, false},
    {txt::DEVICE_UNKNOWN_STR, false},
    {txt::DEVICE_NO_REPORT_STR, false},
    {txt::DEVICE_COM_FAIL_STR, false},
    {txt::CMD_SEND_SUCCESS_STR, true},
    {txt::CMD_SEND_FAIL_STR, false},
    {txt::CMD_EXECUTED_SUCCESS_STR, true},
    {txt::CMD_EXECUTED_FAIL_STR, false},
    {txt::TIMEOUT_FAIL_STR, false},
    {txt::USB_OPEN_FAIL_STR, false},
    {txt::SETTINGS_INVALID_STR, false},
    {txt::RETURN_NOT_TOLD_APART_STR, false},
    {txt::RETURN_OLD_FIRMWARE_STR, false},
    {txt::DEVICE_LEFT_BUS_STR, false},
};
// The table is indexed by the outcome's number, so this check stops the build when an outcome is
// added without a text, as long as Gone stays last.
static_assert(sizeof(kOutcomes) / sizeof(kOutcomes[0]) == size_t(StepOutcome::Gone) + 1,
              "one text per outcome");

// None falls back to the no-device text, as does any value outside the switch.
const char* openErrorId(OpenError e) {
    switch (e) {
        case OpenError::None:
        case OpenError::NoCandidate:
            return txt::OPEN_NO_DEVICE_STR;
        case OpenError::NoAnswer:
            return txt::OPEN_NO_ANSWER_STR;
        case OpenError::PathRefused:
            return txt::OPEN_PATH_REFUSED_STR;
        case OpenError::Busy:
            return txt::OPEN_BUSY_STR;
        case OpenError::LockUnavailable:
            return txt::OPEN_LOCK_FAIL_STR;
        case OpenError::Gone:
            return txt::OPEN_GONE_STR;
        case OpenError::PermissionDenied:
            return txt::OPEN_PERMISSION_STR;
        case OpenError::DeviceRefused:
            return txt::OPEN_REFUSED_STR;
        case OpenError::HidUnavailable:
            return txt::OPEN_HID_UNAVAILABLE_STR;
    }
    return txt::OPEN_NO_DEVICE_STR;
}

// Area 0 is the controller; any other number reads as the app.
QString areaWord(uint8_t area) {
    return area == 0 ? QStringLiteral("Controller") : QStringLiteral("App");
}

// A plain line: no elapsed time, no spans, not joined to the previous entry and not clearing the
// view.
FaceLogRecord line(int level, const QString& title, const QColor& colour) {
    FaceLogRecord r;
    r.level = level;
    r.title = title;
    r.colour = colour;
    return r;
}

// Like line, but the record also shows the step's elapsed milliseconds.
FaceLogRecord timed(int level, const QString& title, const QColor& colour, int64_t elapsedMs) {
    FaceLogRecord r = line(level, title, colour);
    r.withElapsed = true;
    r.elapsedMs = elapsedMs;
    return r;
}

// A further line of the previous record's entry.
FaceLogRecord continued(int level, const QString& title, const QColor& colour,
                        std::vector<FaceLogSpan> detail) {
    FaceLogRecord r = line(level, title, colour);
    r.joinsPrevious = true;
    r.detail = std::move(detail);
    return r;
}

void openReasonLines(const EngineEvent& e, const LanguageControl& t,
                     std::vector<FaceLogRecord>& out) {
    // The engine's detail is HTML-escaped before it goes in brackets, because the titles are used
    // as markup.
    QString text = t.getStr(openErrorId(e.openError));
    if (!e.detail.empty())
        text += QStringLiteral(" (") + QString::fromStdString(e.detail).toHtmlEscaped() + ')';
    out.push_back(line(3, text, GREY));
    // The permission hint is added only for a permission failure on a platform that names an
    // access rule file; with no device path the node is shown as the bare word hidraw.
    const QString rule = QString::fromUtf8(platform::deviceAccessRuleFile());
    if (e.openError == OpenError::PermissionDenied && !rule.isEmpty()) {
        const QString node =
            e.devicePath.empty() ? QStringLiteral("hidraw") : QString::fromStdString(e.devicePath);
        out.push_back(line(
            3,
            t.getStr(txt::OPEN_PERMISSION_HINT_STR).arg(node.toHtmlEscaped(), rule.toHtmlEscaped()),
            GREY));
    }
}

// Why the engine refuses settings: `sectors` for too many sectors, `value`
// the refused sector size or interval.
QString settingsText(SettingsError error, uint64_t sectors, int64_t value,
                     const LanguageControl& t) {
    switch (error) {
        case SettingsError::TooManySectors:
            // The sector count fills the first placeholder and the engine's MAX_SECTORS the
            // second.
            return t.getStr(txt::SECTOR_LIMIT_STR)
                .arg(qulonglong(sectors))
                .arg(qulonglong(UpdateEngine::MAX_SECTORS));
        case SettingsError::Interval:
            return t.getStr(txt::INTERVAL_INVALID_STR).arg(qlonglong(value));
        case SettingsError::SectorSize:
            return t.getStr(txt::SECTOR_SIZE_INVALID_STR).arg(qlonglong(value));
        case SettingsError::NoImage:
            return t.getStr(txt::NO_IMAGE_STR);
        case SettingsError::None:
            break;
    }
    // None, or any value outside the switch, falls back to the general invalid-settings text.
    return t.getStr(txt::SETTINGS_INVALID_STR);
}

QString settingsText(const EngineEvent& e, const LanguageControl& t) {
    return settingsText(e.settingsError, e.sectors, e.settingValue, t);
}

std::vector<FaceLogRecord> stepResultLines(const EngineEvent& e, const LanguageControl& t) {
    // kOutcomes is indexed directly by the outcome's number, which the static_assert above ties to
    // the table's size.
    const OutcomeText& o = kOutcomes[size_t(e.outcome)];
    QString word = t.getStr(o.id);
    // The verification answered, but not with the image's CRC-32 (or with the
    // device's own failed check of it): say so rather than "executed failure".
    if (e.step == EngineStep::Finish && e.outcome == StepOutcome::ExecFail &&
        e.cause == Exchange::Failed)
        word = t.getStr(txt::DFU_CRC_MISMATCH_STR);
    // This outcome's text has a placeholder for the firmware version the device came back with.
    if (e.outcome == StepOutcome::BackWithOldFirmware)
        word = word.arg(QString::fromStdString(versionDecimalText(e.version)));
    const QColor colour = o.success ? GREEN : RED;
    std::vector<FaceLogRecord> out;
    // A settings refusal shows its reason instead of the outcome word, always in red and with
    // nothing after it.
    if (e.step == EngineStep::Settings) {
        out.push_back(timed(2, settingsText(e, t), RED, e.elapsedMs));
        return out;
    }
    if (e.step == EngineStep::ReadVersionArea) {
        out.push_back(timed(3, word, colour, e.elapsedMs));  // one level below its "Read" line
        return out;
    }
    // Every other step gets its outcome word at level 2, followed by at most one further line
    // chosen below.
    out.push_back(timed(2, word, colour, e.elapsedMs));
    // The interface actually used, which need not be the one selected.
    if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success && !e.deviceName.empty())
        out.push_back(line(
            3,
            QString::fromStdString(e.deviceName + " (" +
                                   (e.devicePort.empty() ? "" : "port " + e.devicePort + ", ") +
                                   e.devicePath + ")")
                .toHtmlEscaped(),
            GREY));
    if (e.step == EngineStep::ConfirmImage && e.outcome == StepOutcome::Success) {
        // A confirmed image continues the same entry, naming the area in orange.
        out.push_back(continued(2, t.getStr(txt::CHECK_DFU_AREA_STR) + ": ", QColor(),
                                {{areaWord(e.area), ORANGE}}));
    } else if (e.step == EngineStep::Download && e.outcome == StepOutcome::Fail) {
        // A failed download continues the entry with the image size and the failing position as
        // eight hex digits, e.g. 0x00012000 and 0x00004000.
        out.push_back(continued(
            2, t.getStr(txt::DFU_FILE_SIZE_STR), QColor(),
            {{QString::asprintf("0x%.8X", e.fileSize), QColor(250, 100, 0)},
             {QStringLiteral(" "), QColor()},
             {t.getStr(txt::DFU_FAIL_INDEX_STR) + QString::asprintf(": 0x%.8X", e.position),
              RED}}));
    } else if (e.outcome == StepOutcome::OpenFail) {
        // A failed open adds the reason, and possibly the access hint, as grey level-3 lines.
        openReasonLines(e, t, out);
    }
    return out;
}

std::vector<FaceLogRecord> versionLines(const EngineEvent& e, const LanguageControl& t) {
    // Fewer than eight bytes give no lines at all, because the fields below read up to v[7].
    if (e.version.size() < 8)
        return {};
    const Bytes& v = e.version;
    const QColor blue(0, 0, 200);
    auto field = [](const char* label, const QString& value, const QColor& colour) {
        return continued(3, QString::fromLatin1(label), QColor(), {{value, colour}});
    };
    // The combined version shows bytes 0 and 1 as they are and the later fields in reverse byte
    // order; e.g. bytes 01 02 34 12 78 56 34 12 show as 01-02-1234-12345678, with Revision 0x1234
    // and Build Num 0x12345678.
    return {
        timed(3, t.getStr(txt::SUCCESS_STR), GREEN, e.elapsedMs),
        continued(3, areaWord(e.area) + ' ' + t.getStr(txt::DFU_PROGRAM_VERSION_STR), BLUE,
                  {{QString::asprintf("%.2X-%.2X-%.2X%.2X-%.2X%.2X%.2X%.2X", v[0], v[1], v[3], v[2],
                                      v[7], v[6], v[5], v[4]),
                    QColor(0, 100, 200)}}),
        field("Major: ", QString::asprintf("0x%.2X", v[0]), QColor(255, 0, 100)),
        field("Minor: ", QString::asprintf("0x%.2X", v[1]), ORANGE),
        field("Revision: ", QString::asprintf("0x%.2X%.2X", v[3], v[2]), blue),
        field("Build Num: ", QString::asprintf("0x%.2X%.2X%.2X%.2X", v[7], v[6], v[5], v[4]), blue),
    };
}

}  // namespace

// Elapsed times are compared only when both records show one, so two untimed records are equal
// whatever elapsedMs holds; spans match on both text and colour, in order.
bool FaceLogRecord::operator==(const FaceLogRecord& o) const {
    auto sameSpans = [](const std::vector<FaceLogSpan>& a, const std::vector<FaceLogSpan>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].text != b[i].text || a[i].colour != b[i].colour)
                return false;
        return true;
    };
    return clearFirst == o.clearFirst && joinsPrevious == o.joinsPrevious && level == o.level &&
           title == o.title && colour == o.colour && sameSpans(detail, o.detail) &&
           withElapsed == o.withElapsed && (!withElapsed || elapsedMs == o.elapsedMs);
}

// Title text of a step's first line. Both version-read steps share one title, the Settings step
// uses the invalid-settings text, and any value outside the switch gets the open title.
const char* faceStepTitleId(EngineStep s) {
    switch (s) {
        case EngineStep::Settings:
            return txt::SETTINGS_INVALID_STR;
        case EngineStep::Open:
            return txt::USB_OPEN_STR;
        case EngineStep::CheckConnection:
            return txt::CHECK_DEVICE_STR;
        case EngineStep::EnterDfu:
            return txt::IN_DFU_MODE_STR;
        case EngineStep::ConfirmImage:
            return txt::CHECK_VERSION_STR;
        case EngineStep::Start:
            return txt::START_DFU_STR;
        case EngineStep::Download:
            return txt::DFU_TRANS_STR;
        case EngineStep::Finish:
            return txt::DFU_FINISH_STR;
        case EngineStep::LeaveDfu:
            return txt::OUT_DFU_MODE_STR;
        case EngineStep::Restart:
            return txt::DFU_END_STR;
        case EngineStep::WaitRestart:
            return txt::WAIT_DEV_RESTART_STR;
        case EngineStep::ReadVersions:
        case EngineStep::ReadVersionArea:
            return txt::DFU_GET_VERSION_STR;
        case EngineStep::BootEnter:
            return txt::DFU_IN_BOOT;
        case EngineStep::BootLeave:
            return txt::DFU_OUT_BOOT;
        case EngineStep::Close:
            return txt::USB_CLOSE_STR;
    }
    return txt::USB_OPEN_STR;
}

// Colour of a step's title line; restart and both boot switches share one colour, and any value
// outside the switch is black.
QColor faceStepTitleColour(EngineStep s) {
    switch (s) {
        case EngineStep::Open:
            return QColor(0, 0, 255);
        case EngineStep::CheckConnection:
            return QColor(200, 0, 200);
        case EngineStep::EnterDfu:
            return QColor(0, 160, 200);
        case EngineStep::ConfirmImage:
            return QColor(178, 34, 34);
        case EngineStep::Start:
            return QColor(0, 100, 255);
        case EngineStep::Download:
            return QColor(138, 43, 226);
        case EngineStep::Finish:
            return QColor(238, 154, 0);
        case EngineStep::LeaveDfu:
            return QColor(250, 100, 0);
        case EngineStep::Restart:
        case EngineStep::BootEnter:
        case EngineStep::BootLeave:
            return QColor(150, 205, 205);
        case EngineStep::WaitRestart:
            return QColor(255, 100, 0);
        case EngineStep::Close:
            return QColor(100, 100, 100);
        case EngineStep::Settings:
            return RED;
        case EngineStep::ReadVersions:
        case EngineStep::ReadVersionArea:
            return QColor(0, 0, 0);
    }
    return QColor(0, 0, 0);
}

std::vector<FaceLogRecord> faceLogLinesOf(const EngineEvent& e, const LanguageControl& texts,
                                          const QString& localTime) {
    switch (e.kind) {
        case EngineEventKind::LogStart: {
            // An update's log starts with the date and time, a function's empty.
            FaceLogRecord start = line(0, e.withTime ? localTime : QString(), QColor(0, 0, 0));
            // clearFirst makes the view clear before this record, so a run's log begins afresh.
            start.clearFirst = true;
            return {start};
        }
        case EngineEventKind::StepStarted:
            // A per-area read opens one level deeper than the other step titles and names the
            // area.
            if (e.step == EngineStep::ReadVersionArea)
                return {line(2, texts.getStr(txt::READ_STR) + ' ' + areaWord(e.area), BLUE)};
            return {line(1, texts.getStr(faceStepTitleId(e.step)), faceStepTitleColour(e.step))};
        case EngineEventKind::StepResult:
            return stepResultLines(e, texts);
        case EngineEventKind::Version:
            return versionLines(e, texts);
        case EngineEventKind::Result:
            // The overall result is a single level-1 line in green or red.
            return {
                line(1, texts.getStr(e.ok ? txt::DFU_UPDATE_SUCCESS_STR : txt::DFU_UPDATE_FAIL_STR),
                     e.ok ? GREEN : RED)};
        case EngineEventKind::Progress:
        case EngineEventKind::DeviceSelected:
        case EngineEventKind::StopDeferred:
        case EngineEventKind::Finished:
            // These kinds only drive the bar, the device selection or the end of a run, so they
            // produce no lines.
            break;
    }
    return {};
}

FaceLogRecord faceStopLine(const LanguageControl& texts) {
    return line(1, texts.getStr(txt::DFU_STOP_STR), RED);
}

std::vector<FaceLogRecord> faceStopLines(const LanguageControl& texts, bool deviceOpen,
                                         int progress, bool inRestartWait) {
    // The stop line always comes first.
    std::vector<FaceLogRecord> out{faceStopLine(texts)};
    // A close line follows only when the page saw the device open. Then a stop during the restart
    // wait is named instead of a percentage; otherwise a progress above 0, e.g. 37, fills the
    // stopped-at text, and 0 adds nothing.
    if (deviceOpen)
        out.push_back(line(1, texts.getStr(faceStepTitleId(EngineStep::Close)),
                           faceStepTitleColour(EngineStep::Close)));
    // The bar is reset at a stop; this line keeps where it was.
    if (inRestartWait)
        out.push_back(line(0, texts.getStr(txt::DFU_STOPPED_IN_WAIT_STR), GREY));
    else if (progress > 0)
        out.push_back(line(0, texts.getStr(txt::DFU_STOPPED_AT_STR).arg(progress), GREY));
    return out;
}

std::vector<FaceLogRecord> faceExportStartLines(const LanguageControl& texts,
                                                const QString& shownTarget) {
    // An export's log clears the view and starts with an empty line, then the export title and the
    // target text as given.
    FaceLogRecord start = line(0, QString(), QColor(0, 0, 0));
    start.clearFirst = true;
    return {start, line(1, texts.getStr(txt::DFU_OUTPUT_EXE_STR), BLUE),
            line(2, shownTarget, QColor(0, 0, 0))};
}

std::vector<FaceLogRecord> faceExportEndLines(const LanguageControl& texts, bool ok,
                                              const QString& reason, int64_t elapsedMs,
                                              const QString& writtenPath) {
    // A success with no written path gets no link line.
    if (ok && writtenPath.isEmpty())
        return {timed(2, texts.getStr(txt::SUCCESS_STR), GREEN, elapsedMs)};
    if (ok) {
        // The view's own link colour: the line reads as something to click.
        const QString url = QUrl::fromLocalFile(writtenPath).toString(QUrl::FullyEncoded);
        return {timed(2, texts.getStr(txt::SUCCESS_STR), GREEN, elapsedMs),
                line(3,
                     QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(url.toHtmlEscaped(), texts.getStr(txt::DFU_OPEN_EXPORT_FOLDER_STR)),
                     QColor())};
    }
    // A failure pairs the failure word with the exporter's reason, escaped because titles are used
    // as markup.
    return {timed(2, texts.getStr(txt::DFU_OUTPUT_EXE_FAIL_STR), RED, elapsedMs),
            line(3, reason.toHtmlEscaped(), GREY)};
}

QString faceExportFailureText(const LanguageControl& texts, const updater_export::Result& result,
                              updater_export::Target target, const payload::Settings& settings,
                              uint64_t imageSize) {
    using E = updater_file::WriteError;
    // Paths in these texts are shown with the system's separators.
    auto path = [](const std::string& p) {
        return QDir::toNativeSeparators(qtPath(p));
    };
    // Each known error has its own text; None and any other value fall through to the reason
    // string the exporter gave.
    switch (result.error) {
        case E::None:
            break;
        case E::NoImage:
            return texts.getStr(txt::EXPORT_NO_IMAGE_STR);
        case E::TemplateUnreadable:
            return texts.getStr(txt::EXPORT_TEMPLATE_UNREADABLE_STR).arg(path(result.templatePath));
        case E::TitleNotGb2312:
            return texts.getStr(txt::EXPORT_TITLE_NOT_GB2312_STR);
        case E::TitleTooLong:
            return texts.getStr(txt::EXPORT_TITLE_TOO_LONG_STR);
        case E::SettingOutOfRange:
            return texts.getStr(txt::EXPORT_SETTING_RANGE_STR);
        case E::TargetUnwritable:
            return texts.getStr(txt::EXPORT_TARGET_UNWRITABLE_STR).arg(path(result.writtenPath));
        case E::TargetIsAnInput:
            return texts.getStr(txt::EXPORT_TARGET_IS_INPUT_STR);
        case E::TemplateNotForTarget:
            return texts.getStr(txt::EXPORT_TEMPLATE_NOT_FOR_TARGET_STR)
                .arg(path(result.templatePath),
                     QString::fromLatin1(updater_export::targetTitle(target)));
        case E::TransferRefused: {
            // The same check as the update's own: its words for the settings.
            EngineConfig c;
            // The settings are clamped into int with -1 as the floor, so any negative setting
            // still reads as negative to the engine's check; e.g. 5000000000 becomes 0x7FFFFFFF.
            c.sectorSize = int(std::clamp<int64_t>(settings.device_buff_size, -1, 0x7FFFFFFF));
            c.transferIntervalMs = int(std::clamp<int64_t>(settings.trans_wait, -1, 0x7FFFFFFF));
            const SettingsError why = UpdateEngine::checkTransfer(c, imageSize);
            // Only an interval refusal reports the interval; every other reason reports the sector
            // size.
            const int64_t value =
                why == SettingsError::Interval ? c.transferIntervalMs : c.sectorSize;
            return texts.getStr(txt::EXPORT_TRANSFER_REFUSED_STR)
                .arg(settingsText(why, UpdateEngine::sectorsFor(imageSize, c.sectorSize), value,
                                  texts));
        }
    }
    return QString::fromStdString(result.reason);
}

QString faceSettingIssueText(const FaceSettingIssue& issue, const LanguageControl& texts) {
    using Kind = FaceSettingIssue::Kind;
    // Hex with at least four upper-case digits and the sign outside the prefix: -26 shows as
    // -0x001A and 4660 as 0x1234.
    auto hex = [](int v) {
        const QString digits = QStringLiteral("%1").arg(qAbs(qint64(v)), 4, 16, QChar('0'));
        return (v < 0 ? QStringLiteral("-0x") : QStringLiteral("0x")) + digits.toUpper();
    };
    auto range = [&](const QString& field, const QString& unit, bool inHex) {
        // The range text takes the field, then the refused value and both bounds, each shown in
        // the same form with the unit.
        auto shown = [&](int v) { return (inHex ? hex(v) : QString::number(v)) + unit; };
        return texts.getStr(txt::SETTING_RANGE_STR)
            .arg(field, shown(issue.value), shown(issue.lower), shown(issue.upper));
    };
    switch (issue.kind) {
        case Kind::UsbVid:
            return range(QStringLiteral("USB VID"), QString(), true);
        case Kind::UsbPid:
            return range(QStringLiteral("USB PID"), QString(), true);
        case Kind::BuffSize:
            return range(texts.getStr(txt::DFU_DEV_BUFF_SIZE_STR), QStringLiteral(" Bytes"), false);
        case Kind::TransWait:
            // The engine's own words for a negative interval.
            if (issue.value < 0)
                return texts.getStr(txt::INTERVAL_INVALID_STR).arg(issue.value);
            // An interval that is not negative but out of range gets the common range text in
            // milliseconds.
            return range(texts.getStr(txt::DFU_USB_MIN_MS_STR), QStringLiteral(" ms"), false);
        case Kind::ExportTitle:
            break;
    }
    // ExportTitle, and any kind outside the switch, reports the title that cannot be used as a
    // file name.
    return texts.getStr(txt::TITLE_NOT_FILE_NAME_STR).arg(issue.title);
}

std::vector<FaceLogRecord> faceRefusedUpdateLines(const LanguageControl& texts,
                                                  const QString& localTime,
                                                  const QStringList& reasons) {
    // Built like an update's log: a cleared view with the time, each reason at level 2 with 0 ms,
    // and the update-failed line last, so a refused start reads like a failed run.
    FaceLogRecord start = line(0, localTime, QColor(0, 0, 0));
    start.clearFirst = true;
    std::vector<FaceLogRecord> out{start};
    for (const QString& reason : reasons)
        out.push_back(timed(2, reason.toHtmlEscaped(), RED, 0));
    out.push_back(line(1, texts.getStr(txt::DFU_UPDATE_FAIL_STR), RED));
    return out;
}
