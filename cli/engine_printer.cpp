/*
 * Sends each event to the run summary and then to the renderer the constructor chose. At most one
 * renderer exists, and none exists when out is null.
 */
#include "engine_printer.h"

EnginePrinter::EnginePrinter(FILE* out, FILE* barOut, bool json, bool bar, bool leftDfu) {
    if (out == nullptr)
        return;  // quiet: only the summary is kept
    if (json)
        json_.emplace(out);
    else
        text_.emplace(out, barOut, bar, leftDfu);
}

void EnginePrinter::onEvent(const EngineEvent& e) {
    summary_.take(e);
    if (json_)
        json_->render(e);
    if (text_)
        text_->render(e);
}
