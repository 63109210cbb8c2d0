// What the DFU page's log shows: the log record, and the records that each
// engine event, the stop, and an export become, in the page's texts and
// colours. No widget and no page: the page numbers and renders the records.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "engine/engine_events.h"
#include "updater_export.h"

class LanguageControl;
struct FaceSettingIssue;

// A coloured piece of a line; an invalid colour leaves the view's own colour.
struct FaceLogSpan {
    QString text;  // rich text: table texts as they are, outside text escaped
    QColor colour;
};

// One line of the log.
struct FaceLogRecord {
    bool clearFirst = false;          // the view is cleared before this line
    bool joinsPrevious = false;       // continues the previous record's entry after a line break
    int level = 0;                    // 0 plain, 1 numbered step (bold), 2 or more a result head
    QString title;                    // rich text, as FaceLogSpan::text
    QColor colour;                    // of the title; invalid: the view's own colour
    std::vector<FaceLogSpan> detail;  // after the title, on the same line
    bool withElapsed = false;
    int64_t elapsedMs = 0;  // since the run began; shown when withElapsed
    bool operator==(const FaceLogRecord& o) const;
};

// Title text identifier and colour of a step's numbered line.
const char* faceStepTitleId(EngineStep s);
QColor faceStepTitleColour(EngineStep s);

// The records of one event; none for events that only move controls
// (progress, another device used, the end of a run). `localTime` is the
// date line of a run that starts with one.
std::vector<FaceLogRecord> faceLogLinesOf(const EngineEvent& e, const LanguageControl& texts,
                                          const QString& localTime);

// The numbered line of a stop pressed by the user.
FaceLogRecord faceStopLine(const LanguageControl& texts);
// How a stopped update ends in the log: the stop line; the close of the
// interface the log showed open, which the stopped worker still makes; and
// where the progress stopped: the wait for the device, or the percent when
// the bar had moved.
std::vector<FaceLogRecord> faceStopLines(const LanguageControl& texts, bool deviceOpen,
                                         int progress, bool inRestartWait);

// The start of an export's log: an empty first line, its numbered title and
// the target as shown (rich text).
std::vector<FaceLogRecord> faceExportStartLines(const LanguageControl& texts,
                                                const QString& shownTarget);
// The end of an export: success with a link that opens the folder of
// `writtenPath`, or the failure with its reason (plain text).
std::vector<FaceLogRecord> faceExportEndLines(const LanguageControl& texts, bool ok,
                                              const QString& reason, int64_t elapsedMs,
                                              const QString& writtenPath = QString());

// Why an export failed, in the language of `texts` (plain text): the
// export's outcome and what it was asked for (the system, the settings and
// the image's size).
QString faceExportFailureText(const LanguageControl& texts, const updater_export::Result& result,
                              updater_export::Target target, const payload::Settings& settings,
                              uint64_t imageSize);

// Why a stored setting stops an operation, in plain text.
QString faceSettingIssueText(const FaceSettingIssue& issue, const LanguageControl& texts);
// An update refused for its settings before any worker starts, as the
// engine's own refusal reads: the date line, each reason (plain text) in red,
// and the failed result.
std::vector<FaceLogRecord> faceRefusedUpdateLines(const LanguageControl& texts,
                                                  const QString& localTime,
                                                  const QStringList& reasons);
