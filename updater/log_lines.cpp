/*
 * Turns engine events into coloured log records for the Qt log view, one event at a time.
 * logLinesOf switches on the event kind, looks up step titles and outcome texts by scanning two
 * fixed tables, and adds extra lines for a few step and outcome pairs. versionLines renders an
 * area's eight version bytes as label and value pairs. Every record built for an event gets that
 * event's elapsed time, and imageSizeText also formats the size shown in the dialog's firmware
 * panel.
 */
#include "log_lines.h"

#include "device_access.h"
#include "texts.h"
#include "version_text.h"

namespace {

DfuLogRecord rec(const QString& text, const QColor& c, int level, bool lineBreak,
                 bool elapsed = false) {
    DfuLogRecord r;
    r.text = text;
    r.color = c;
    r.level = level;
    r.lineBreak = lineBreak;
    r.withElapsed = elapsed;
    return r;
}

struct StepTitle {
    EngineStep step;
    int text;
    QColor color;
};

// Entries are found by scanning for a matching step; a step with no entry produces no title line.
const StepTitle kTitles[] = {
    {EngineStep::Open, TXT_OPEN_DEVICE, QColor(0, 0, 255)},
    {EngineStep::CheckConnection, TXT_CHECK_CONNECTION, QColor(200, 0, 200)},
    {EngineStep::EnterDfu, TXT_ENTER_DFU, QColor(0, 160, 200)},
    {EngineStep::ConfirmImage, TXT_CONFIRM_INFO, QColor(178, 34, 34)},
    {EngineStep::Start, TXT_START_DFU, QColor(0, 100, 255)},
    {EngineStep::Download, TXT_DOWNLOAD, QColor(138, 43, 226)},
    {EngineStep::Finish, TXT_DOWNLOAD_DONE, QColor(238, 154, 0)},
    {EngineStep::Restart, TXT_RESTART, QColor(150, 205, 205)},
    {EngineStep::WaitRestart, TXT_WAIT_INIT, QColor(255, 100, 0)},
    {EngineStep::ReadVersions, TXT_READ_DEVICE_VERSION, QColor(0, 0, 0)},
    {EngineStep::Close, TXT_CLOSE_DEVICE, QColor(100, 100, 100)},
    {EngineStep::LeaveDfu, TXT_EXIT_DFU, QColor(0, 160, 200)},
};

struct OutcomeText {
    StepOutcome outcome;
    int text;
    bool good;
};

// CommFail shows the same text as UnknownDevice, and InvalidSettings the same as Fail; good
// selects the success colour.
const OutcomeText kOutcomes[] = {
    {StepOutcome::Success, TXT_SUCCESS, true},
    {StepOutcome::Fail, TXT_FAIL, false},
    {StepOutcome::UnknownDevice, TXT_UNKNOWN_DEVICE, false},
    {StepOutcome::NoReply, TXT_NO_RESPONSE, false},
    {StepOutcome::CommFail, TXT_UNKNOWN_DEVICE, false},
    {StepOutcome::SendOk, TXT_SEND_OK, true},
    {StepOutcome::SendFail, TXT_SEND_FAIL, false},
    {StepOutcome::ExecOk, TXT_EXEC_OK, true},
    {StepOutcome::ExecFail, TXT_EXEC_FAIL, false},
    {StepOutcome::Timeout, TXT_TIMEOUT, false},
    {StepOutcome::OpenFail, TXT_OPEN_FAILED, false},
    {StepOutcome::InvalidSettings, TXT_FAIL, false},
};

}  // namespace

QString hex8(uint32_t v) {
    // The value is zero-padded to eight digits, so 0x600 gives "0x00000600".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

QString trimmedDecimal(double value) {
    // Formats with three decimals, then drops trailing zeros and a bare point: 1.5 becomes "1.500"
    // and then "1.5", and 2.0 becomes "2.000", "2." and "2".
    QString s = QString::number(value, 'f', 3);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s;
}

QString imageSizeText(uint64_t bytes, bool hexadecimal) {
    if (hexadecimal)
        return QStringLiteral("(0x") + QString::number(bytes, 16).toUpper() + QLatin1Char(')');
    // Divides by 1024, so 1536 bytes reads "1.5KB", and its hexadecimal form is "(0x600)".
    return trimmedDecimal(double(bytes) / 1024.0) + QStringLiteral("KB");
}

std::vector<DfuLogRecord> versionLines(uint8_t area, const Bytes& v) {
    std::vector<DfuLogRecord> out;
    // Fewer than eight bytes yield no lines, since the fields below read indices 0 to 7.
    if (v.size() < 8)
        return out;
    // Areas other than 0 and 1 get no prefix.
    const QString areaName = area == 0   ? QStringLiteral("Controller ")
                             : area == 1 ? QStringLiteral("App ")
                                         : QString();
    // Labels are level 3 without a line break and values are level 0 with one, so each pair shares
    // a line.
    auto label = [&](const QString& t, const QColor& c = Qt::black) {
        out.push_back(rec(t, c, 3, false));
    };
    auto value = [&](const QString& t, const QColor& c) { out.push_back(rec(t, c, 0, true)); };
    auto h2 = [](uint8_t b) {
        return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    };
    label(areaName + getText(TXT_FW_VERSION) + QStringLiteral(": "), QColor(0, 0, 255));
    value(QString::fromStdString(versionHexText(v)), QColor(0, 100, 200));
    label(QStringLiteral("Major: "));
    value(QStringLiteral("0x") + h2(v[0]), QColor(255, 0, 100));
    label(QStringLiteral("Minor: "));
    value(QStringLiteral("0x") + h2(v[1]), QColor(255, 0, 100));
    label(QStringLiteral("Revision: "));
    // Bytes 2 and 3 are little-endian, so 0x34 then 0x12 shows as 0x1234; the build number reads
    // bytes 4 to 7 the same way.
    value(QStringLiteral("0x") + h2(v[3]) + h2(v[2]), QColor(0, 0, 200));
    label(QStringLiteral("Build Num: "));
    value(QStringLiteral("0x") + h2(v[7]) + h2(v[6]) + h2(v[5]) + h2(v[4]), QColor(0, 0, 200));
    return out;
}

std::vector<DfuLogRecord> logLinesOf(const EngineEvent& e, const QString& localTime) {
    std::vector<DfuLogRecord> out;
    switch (e.kind) {
        case EngineEventKind::LogStart: {
            // The date line appears only for a run with time. Otherwise the record is empty and
            // has no break, and clearFirst still empties the log.
            DfuLogRecord r = rec(e.withTime ? localTime : QString(), Qt::black, 0, e.withTime);
            r.clearFirst = true;
            out.push_back(r);
            break;
        }
        case EngineEventKind::StepStarted:
            if (e.step == EngineStep::ReadVersionArea) {
                // Any area other than 0 is named App here.
                out.push_back(rec(getText(TXT_READ) + (e.area == 0 ? QStringLiteral(" Controller")
                                                                   : QStringLiteral(" App")),
                                  QColor(0, 0, 255), 2, true));
                break;
            }
            // Every matching entry adds a line, so the result stays empty for a step absent from
            // kTitles.
            for (const StepTitle& t : kTitles) {
                if (t.step == e.step)
                    out.push_back(rec(getText(t.text), t.color, 1, true));
            }
            break;
        case EngineEventKind::StepResult: {
            // Outcome lines sit one level deeper under an area read than under a numbered step,
            // and they carry the elapsed time.
            const int level = e.step == EngineStep::ReadVersionArea ? 3 : 2;
            for (const OutcomeText& o : kOutcomes) {
                if (o.outcome == e.outcome)
                    out.push_back(rec(getText(o.text),
                                      o.good ? logcolor::success : logcolor::failure, level, true,
                                      true));
            }
            if (e.step == EngineStep::ConfirmImage && e.outcome == StepOutcome::Success) {
                out.push_back(
                    rec(getText(TXT_FW_INFO) + QStringLiteral(": "), Qt::black, 2, false));
                out.push_back(
                    rec(e.area == 0 ? QStringLiteral("Controller") : QStringLiteral("App"),
                        QColor(255, 100, 0), 0, true));
            }
            // An empty rule path means the platform has no access rule file to suggest, and the
            // hint is skipped.
            const QString rule = QString::fromUtf8(platform::deviceAccessRuleFile());
            if (e.outcome == StepOutcome::OpenFail && e.openError == OpenError::PermissionDenied &&
                !rule.isEmpty()) {
                // Falls back to a generic node name when the event carries no path; the text's %1
                // and %2 take the node and the rule file.
                const QString node = e.devicePath.empty() ? QStringLiteral("hidraw")
                                                          : QString::fromStdString(e.devicePath);
                out.push_back(rec(getText(TXT_OPEN_PERMISSION_HINT).arg(node, rule),
                                  QColor(100, 100, 100), 3, true));
            }
            // On a failed download, the file size and the byte position reached are logged as
            // eight-digit hex.
            if (e.step == EngineStep::Download && e.outcome == StepOutcome::Fail) {
                out.push_back(
                    rec(getText(TXT_FILE_SIZE) + QStringLiteral(": "), Qt::black, 2, false));
                out.push_back(rec(hex8(e.fileSize), QColor(255, 100, 0), 0, true));
                out.push_back(rec(getText(TXT_FAIL_POSITION) + QStringLiteral(": "),
                                  logcolor::failure, 2, false));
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
        default:
            break;
    }
    // Done last, so every record of this event, including the version block, carries its elapsed
    // time; only records with withElapsed show it.
    for (DfuLogRecord& r : out)
        r.elapsedMs = e.elapsedMs;
    return out;
}
