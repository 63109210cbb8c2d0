// Start-up steps of the tool that must run before the application object exists.
#pragma once

// High-DPI scaling on, with fractional scale factors used unrounded.
void prepareToolkit();
