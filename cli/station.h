// keltodfu update --all: every matching interface updated at once, each on
// a worker of its own with its own engine and open interface, with one line
// per device and a summary that names the failures.
#pragma once

#include <functional>
#include <string>

#include "device_options.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "record_file.h"

struct StationOptions {
    DeviceOptions device;
    EngineConfig config;  // sector size, interval, completion
    int jobs = 0;         // at most this many at once; 0 for all
    bool json = false;    // event lines and a final object in JSON
    bool live = false;    // one line per device, refreshed in place (a terminal)
    std::string recordFile;  // one record line per device appended here; empty: none
    // The record file, opened by `ready` (runStation's argument) before the
    // updates start; every worker writes its line through it.
    platform::RecordFile* record = nullptr;
    std::string imagePath;   // the image's file, named in the record
    // Start although several interfaces have neither a port nor a serial
    // number, so that only their paths tell which one came back.
    bool allowUnidentified = false;
};

// With --json, the end object of a station or watch refused before any
// device was touched; its reason is on standard error already.
void printRefusedEnd(const StationOptions& o, const char* reasonKey, const std::string& text);
// Whether the system's HID layer starts; where it cannot, says why on
// standard error (and with --json in the end object) and returns false.
bool hidLayerReady(const StationOptions& options);

// Exit status: 0 when every device was updated, 1 otherwise, 130 after Ctrl-C.
// `ready` runs once the devices are listed and accepted, right before the
// updates start; false refuses the run.
int runStation(const DfuProgram& image, const StationOptions& options,
               const std::function<bool()>& ready);
