// Whether a command should stop its device runs in order: Ctrl-C, a
// termination or a hang-up, or its standard output gone (the reader of its
// pipe ended), which must not end the process with a device in DFU mode.
#pragma once

// Any thread; polled by the waiting threads of the runs.
bool stopWanted();
// A second request came: waits that a stop lets finish end at once.
bool stopNowWanted();
// 128 + the signal of the request that stopped the command (141 for a
// closed output); 0 without one.
int stopStatus();
