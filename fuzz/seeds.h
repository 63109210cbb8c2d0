// Inputs made by the project's own writers (images with and without a
// protected TLV area, an exported payload, a settings file, simulator texts,
// an update server's reply): the replay driver's starting points and the
// libFuzzer seed corpus.
#pragma once

#include <vector>

#include "bytes.h"

std::vector<Bytes> fuzzSeeds();
