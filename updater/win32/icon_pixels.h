// The updater's icons as pixels, drawn without any toolkit: the program's
// icon (a chip with an arrow into it) and the start and stop marks of the
// start button. Used by the window at run time and, on the build machine, by
// the tool that writes the program's .ico resource.
#pragma once

#include <cstdint>
#include <vector>

enum class IconKind { App, Start, Stop };

// size x size pixels, top row first, each 0xAARRGGBB (not premultiplied).
std::vector<uint32_t> iconPixels(IconKind kind, int size);
