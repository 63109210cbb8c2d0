// Turns the update engine's events into the DFU page's log lines, colours,
// progress and notifications. Runs on the worker; reaches the page only
// through its entry points that are safe from any thread.
#pragma once

#include <QColor>
#include <QString>

#include "engine/engine_events.h"

class DfuFaceDlg;

class FaceLogWriter : public EngineObserver {
public:
    // `update`: the events of an update (its result goes to the page's end of
    // an update); otherwise of a device function.
    FaceLogWriter(DfuFaceDlg& page, bool update) : page_(page), update_(update) {}

    void onEvent(const EngineEvent& e) override;

    // Title text identifier and colour of a step's numbered line.
    static const char* stepTitleId(EngineStep s);
    static QColor stepTitleColour(EngineStep s);

private:
    void stepResult(const EngineEvent& e);
    void resultLine(const QString& text, const QColor& colour, int deep = 0);
    void versionLines(const EngineEvent& e);
    // The second line of a failed open: why, in grey.
    void openReasonLine(const EngineEvent& e);
    void settingsLine(const EngineEvent& e);

    DfuFaceDlg& page_;
    bool update_;
};
