/*
 * FaceLogWriter turns each engine event into calls on the DFU page. A step's start becomes a
 * numbered, coloured title line; its result becomes a green or red line one level below. Some
 * results are composed as HTML blocks that hold extra detail lines. Progress and the chosen device
 * go straight to the page. Which end notice goes out depends on whether the writer serves an
 * update or a device function. Outcome texts come from kOutcomes, indexed by the StepOutcome
 * value, and step titles and colours come from two static lookups.
 */
#include "face_log_writer.h"

#include "device_access.h"
#include "dfu_face_dlg.h"
#include "engine/update_engine.h"
#include "font.h"
#include "gol.h"
#include "text_ids.h"

namespace {

const QColor GREEN(0, 200, 0);
const QColor RED(200, 0, 0);
const QColor GREY(100, 100, 100);

// The text identifier of one outcome and whether it shows in green (success) or red.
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
};
// Ties the table's length to the enum, so adding an outcome without a text fails to compile. The
// order cannot be checked, so entries must stay in enum order because stepResult indexes by value.
static_assert(sizeof(kOutcomes) / sizeof(kOutcomes[0]) == size_t(StepOutcome::NotToldApart) + 1,
              "one text per outcome");

// None and NoCandidate both read as "no device". The return after the switch covers a value
// outside the listed enumerators.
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
    }
    return txt::OPEN_NO_DEVICE_STR;
}

// Area 0 names the controller and every other value names the app. Both words are fixed English,
// not translated.
QString areaWord(uint8_t area) {
    return area == 0 ? QStringLiteral("Controller") : QStringLiteral("App");
}

}  // namespace

// ReadVersions and ReadVersionArea share one title, and the Settings step's title is the
// settings-invalid text itself. An out-of-range value falls back to the open title.
const char* FaceLogWriter::stepTitleId(EngineStep s) {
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

// Restart, BootEnter and BootLeave share one colour, and both version-reading steps are black. An
// out-of-range value also gets black.
QColor FaceLogWriter::stepTitleColour(EngineStep s) {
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

void FaceLogWriter::onEvent(const EngineEvent& e) {
    switch (e.kind) {
        case EngineEventKind::LogStart:
            // The update's log starts with the date and time, a function's empty.
            page_.setStartTime(e.withTime);
            break;
        case EngineEventKind::Progress:
            page_.progressUpdatedView(e.progress);
            break;
        case EngineEventKind::StepStarted:
            // A per-area read is shown as "Read Controller" or "Read App" at level 2, under the
            // numbered line of ReadVersions, rather than as a numbered step of its own.
            if (e.step == EngineStep::ReadVersionArea) {
                page_.logViewUpdate(gol.str(txt::READ_STR) + ' ' + areaWord(e.area),
                                    QColor(0, 0, 255), false, false, 2);
            } else {
                page_.logViewUpdate(gol.str(stepTitleId(e.step)), stepTitleColour(e.step), false,
                                    false, 1);
            }
            break;
        case EngineEventKind::StepResult:
            stepResult(e);
            break;
        case EngineEventKind::Version:
            versionLines(e);
            break;
        case EngineEventKind::DeviceSelected:
            emit page_.updated_device_used(QString::fromStdString(e.devicePath));
            break;
        // Only an update reports its result to the page, through postUpdateOvered with the success
        // flag; a device function ignores Result.
        case EngineEventKind::Result:
            if (update_)
                page_.postUpdateOvered(e.ok);
            break;
        // Only a device function signals its end here; an update has already reported through
        // Result.
        case EngineEventKind::Finished:
            if (!update_)
                emit page_.fun_run_overed();
            break;
    }
}

// A deep of 0 gives a level-2 result head; ReadVersionArea passes 1 so its result sits at level 3,
// under its "Read" line.
void FaceLogWriter::resultLine(const QString& text, const QColor& colour, int deep) {
    page_.logViewUpdate(text, colour, false, false, 2 + deep, 1);
}

void FaceLogWriter::stepResult(const EngineEvent& e) {
    // The outcome indexes the table before any check, so it must lie within StepOutcome's range.
    const OutcomeText& o = kOutcomes[size_t(e.outcome)];
    const QString word = gol.str(o.id);
    const QColor colour = o.success ? GREEN : RED;
    if (e.step == EngineStep::Settings) {
        settingsLine(e);
        return;
    }
    if (e.step == EngineStep::ReadVersionArea) {
        resultLine(word, colour, 1);  // one level deeper than its "Read" line
        return;
    }
    // A confirmed image logs the success word and elapsed time, then on a second line the area the
    // image belongs to, in orange. Both go in one message so they form a single log entry.
    if (e.step == EngineStep::ConfirmImage && e.outcome == StepOutcome::Success) {
        page_.sendLogViewMeg(page_.getParamHeadHtml() + Font::formatColor(word, colour) +
                             page_.getUsedTimeHtml() + page_.getEnterHtml() +
                             page_.getParamHeadHtml() + gol.str(txt::CHECK_DFU_AREA_STR) + ": " +
                             Font::formatColor(areaWord(e.area), QColor(255, 100, 0)));
        return;
    }
    // A failed download adds the file size and the failing position as 8 hex digits. For example,
    // a size of 4096 reads 0x00001000.
    if (e.step == EngineStep::Download && e.outcome == StepOutcome::Fail) {
        page_.sendLogViewMeg(
            page_.getParamHeadHtml() + Font::formatColor(word, colour) + page_.getUsedTimeHtml() +
            page_.getEnterHtml() + page_.getParamHeadHtml() + gol.str(txt::DFU_FILE_SIZE_STR) +
            Font::formatColor(QString::asprintf("0x%.8X", e.fileSize), QColor(250, 100, 0)) + ' ' +
            Font::formatColor(
                gol.str(txt::DFU_FAIL_INDEX_STR) + QString::asprintf(": 0x%.8X", e.position), RED));
        return;
    }
    resultLine(word, colour);
    // Only a failed open gets a second line explaining why.
    if (e.outcome == StepOutcome::OpenFail)
        openReasonLine(e);
}

void FaceLogWriter::openReasonLine(const EngineEvent& e) {
    QString text = gol.str(openErrorId(e.openError));
    // The detail comes from the engine as plain text and is escaped because the log line is rich
    // text. For example, a detail of "x" makes the line "<reason> (x)".
    if (!e.detail.empty())
        text += QStringLiteral(" (") + QString::fromStdString(e.detail).toHtmlEscaped() + ')';
    page_.logViewUpdate(text, GREY, false, false, 3);
    const QString rule = QString::fromUtf8(platform::deviceAccessRuleFile());
    // The permission hint appears only when access was denied and the platform names a rule file.
    // Without a device path, the node shown is "hidraw".
    if (e.openError == OpenError::PermissionDenied && !rule.isEmpty()) {
        const QString node =
            e.devicePath.empty() ? QStringLiteral("hidraw") : QString::fromStdString(e.devicePath);
        page_.logViewUpdate(
            gol.str(txt::OPEN_PERMISSION_HINT_STR).arg(node.toHtmlEscaped(), rule.toHtmlEscaped()),
            GREY, false, false, 3);
    }
}

void FaceLogWriter::settingsLine(const EngineEvent& e) {
    QString text = gol.str(txt::SETTINGS_INVALID_STR);
    // Too many sectors replaces the generic settings text with the count found and the engine's
    // maximum, both filled into the translated text.
    if (e.settingsError == SettingsError::TooManySectors) {
        text = gol.str(txt::SECTOR_LIMIT_STR)
                   .arg(qulonglong(e.sectors))
                   .arg(qulonglong(UpdateEngine::MAX_SECTORS));
    }
    // The settings refusal is a red result head at level 2, like other results.
    page_.logViewUpdate(text, RED, false, false, 2, 1);
}

void FaceLogWriter::versionLines(const EngineEvent& e) {
    // A version shorter than 8 bytes logs nothing at all, not even the success line, which keeps
    // the indexing below within bounds.
    if (e.version.size() < 8)
        return;
    const Bytes& v = e.version;
    const QString head = page_.getParamHeadHtml(1);
    const QString br = page_.getEnterHtml();
    const QColor blue(0, 0, 200);
    QString lines;
    lines += head + Font::formatColor(gol.str(txt::SUCCESS_STR), GREEN) + page_.getUsedTimeHtml();
    // Bytes 0 and 1 are the major and minor versions. Bytes 3..2 and 7..4 are shown high byte
    // first. For example, bytes 01 02 34 12 78 56 34 12 read "01-02-1234-12345678".
    lines += br + head +
             Font::formatColor(areaWord(e.area) + ' ' + gol.str(txt::DFU_PROGRAM_VERSION_STR),
                               QColor(0, 0, 255)) +
             Font::formatColor(QString::asprintf("%.2X-%.2X-%.2X%.2X-%.2X%.2X%.2X%.2X", v[0], v[1],
                                                 v[3], v[2], v[7], v[6], v[5], v[4]),
                               QColor(0, 100, 200));
    lines += br + head + QStringLiteral("Major: ") +
             Font::formatColor(QString::asprintf("0x%.2X", v[0]), QColor(255, 0, 100));
    lines += br + head + QStringLiteral("Minor: ") +
             Font::formatColor(QString::asprintf("0x%.2X", v[1]), QColor(255, 100, 0));
    lines += br + head + QStringLiteral("Revision: ") +
             Font::formatColor(QString::asprintf("0x%.2X%.2X", v[3], v[2]), blue);
    lines +=
        br + head + QStringLiteral("Build Num: ") +
        Font::formatColor(QString::asprintf("0x%.2X%.2X%.2X%.2X", v[7], v[6], v[5], v[4]), blue);
    // The success line and the four field lines go as one message, so the page shows them as one
    // entry.
    page_.sendLogViewMeg(lines);
}
