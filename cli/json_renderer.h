// Engine events as JSON lines, one object per event.
#pragma once

#include <cstdio>

#include "engine/engine_events.h"

class JsonRenderer {
public:
    explicit JsonRenderer(FILE* out) : out_(out) {}

    void render(const EngineEvent& e);

private:
    FILE* out_;
    int step_number_ = 0;
};
