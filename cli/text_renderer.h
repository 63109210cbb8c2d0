// Engine events as the command line's text: numbered step lines, result
// lines with elapsed times and, on a terminal, a progress bar on its own
// stream that shows bytes, rate and time left during the download.
#pragma once

#include <cstdio>

#include "engine/engine_events.h"
#include "transfer_meter.h"

class TextRenderer {
public:
    // `bar`: redraw a progress bar on `barOut`.
    // `leftDfu`: a successful update ended by leaving DFU mode.
    TextRenderer(FILE* out, FILE* barOut, bool bar, bool leftDfu)
        : out_(out), bar_out_(barOut), bar_(bar), left_dfu_(leftDfu) {}

    void render(const EngineEvent& e);

private:
    void clearBar();
    void drawBar();

    FILE* out_;
    FILE* bar_out_;
    bool bar_;
    bool left_dfu_;
    bool bar_drawn_ = false;
    int step_number_ = 0;
    int progress_ = 0;
    TransferMeter meter_;
};
