// The text that the interface filter and the display names read. Windows
// paths carry the interface as "&MI_xx"; hidraw paths carry nothing of the
// kind, so for them a Windows-style identity is composed from the numbers
// that hidapi reports, followed by the real path. Opening always uses the
// real path, never this text.
#pragma once

#include <cstdint>
#include <string>

// True for paths of the Windows form ("\\?\hid#...").
bool isWindowsFormPath(const std::string& path);

// The path itself for Windows-form paths; otherwise
// "\\?\hid#vid_VVVV&pid_PPPP&mi_II#PATH#{4d1e55b2-f16f-11cf-88cb-001111000030}"
// in lower-case hexadecimal ("&mi_II" left out for an interface number below 0).
std::string identityText(const std::string& path, uint16_t vendorId, uint16_t productId,
                         int interfaceNumber);

// Whether `text` contains `filter`: letters compare without regard to case,
// except the filter's first character, which must occur exactly as written.
// An empty filter matches everything.
bool filterMatches(const std::string& text, const std::string& filter);
