// Turns update-engine events into the command line's output: text or JSON
// lines as the options ask, and a summary of the run for its last lines.
#pragma once

#include <cstdio>
#include <optional>

#include "engine/engine_events.h"
#include "json_renderer.h"
#include "run_summary.h"
#include "text_renderer.h"

class EnginePrinter : public EngineObserver {
public:
    // `json`: JSON lines on `out`; otherwise text on `out` and, when `bar` is
    // set, a progress bar redrawn on `barOut`. A null `out` prints nothing.
    // `leftDfu`: the update ends by leaving DFU mode, so its success line
    // says what happened: downloaded, verified, DFU mode left, not restarted.
    EnginePrinter(FILE* out, FILE* barOut, bool json, bool bar, bool leftDfu = false);

    void onEvent(const EngineEvent& e) override;

    const RunSummary& summary() const { return summary_; }

private:
    RunSummary summary_;
    std::optional<TextRenderer> text_;
    std::optional<JsonRenderer> json_;
};
