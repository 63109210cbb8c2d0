// The percent by which both updater views scale their fonts and layout on a
// screen of a given DPI, so that they look alike at every setting.
#pragma once

int dialogScalePercent(int dpi);
