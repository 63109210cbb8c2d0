// Turns update-engine events into the command line's output: numbered step
// lines with results and elapsed times, a progress bar on a terminal, or one
// JSON object per event.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "engine/engine_events.h"

class EnginePrinter : public EngineObserver {
public:
    // `json`: JSON lines on `out`; otherwise text on `out` and, when `bar` is
    // set, a progress bar redrawn on `barOut`. A null `out` prints nothing.
    EnginePrinter(FILE* out, FILE* barOut, bool json, bool bar);

    void onEvent(const EngineEvent& e) override;

    // Display name of a list entry, for the line that names the device used.
    std::function<std::string(int)> deviceName;

    // Name of the step that failed, empty when none did.
    const std::string& failedStep() const { return failed_step_; }
    // The versions read by a versions run ("" when an area was not read).
    const std::string& controllerVersion() const { return versions_[0]; }
    const std::string& appVersion() const { return versions_[1]; }

    static const char* stepName(EngineStep s);
    static const char* stepKey(EngineStep s);
    static const char* outcomeName(StepOutcome o);
    static const char* outcomeKey(StepOutcome o);
    static bool isFailure(StepOutcome o);
    // "MM-mm-RRRR-BBBBBBBB" of 8 version bytes as the device sends them.
    static std::string versionText(const Bytes& v);

private:
    void clearBar();
    void drawBar();

    FILE* out_;
    FILE* bar_out_;
    bool json_;
    bool bar_;
    bool bar_drawn_ = false;
    int step_number_ = 0;
    int progress_ = 0;
    EngineStep current_ = EngineStep::Open;
    std::string failed_step_;
    std::string versions_[2];
};
