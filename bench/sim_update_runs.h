// Runs of the shipped `keltodfu update` under keltodfu-sim for bench_update:
// the download time from the program's JSON events, and the simulator's
// memory over several updates.
#pragma once

#include <string>
#include <vector>

struct SimPrograms {
    std::string sim;   // keltodfu-sim
    std::string tool;  // keltodfu
};

// Both programs beside the running benchmark (the build's bin folder).
bool findSimPrograms(SimPrograms& p);

// Milliseconds of the download step in the --json lines of `keltodfu update`,
// or a negative number when they hold no successful download.
double downloadStepMs(const std::vector<std::string>& lines);

// One update of the image file with one simulated device described by
// `device` (a USB gadget on the system's real bus with `gadget`); the
// download step's milliseconds, or a negative number when the update failed.
double simDownloadMs(const SimPrograms& p, const std::string& image, const std::string& device,
                     int buffer, bool gadget = false);

// VmRSS of keltodfu-sim in kB after each of `runs` updates served by one
// simulator; empty when a run failed.
std::vector<long> simMemoryOverRuns(const SimPrograms& p, const std::string& image, int runs);
