/*
 * Finds keltodfu-sim and keltodfu beside the running program, runs them as sh command lines
 * through popen and reads the download time or the simulator's VmRSS out of the lines they print.
 * Every text pasted into a command goes through shellWord. The JSON lines are searched as plain
 * text, so the exact spacing of the keys matters.
 */
#include "sim_update_runs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text as one word for sh.
std::string shellWord(const std::string& s) {
    // Wraps the text in single quotes and turns each quote inside into '\'' (close, escaped quote,
    // reopen), so "it's" becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Every line a command prints; false when it did not exit with 0.
bool runLines(const std::string& command, std::vector<std::string>& lines) {
    FILE* f = ::popen(command.c_str(), "r");
    if (!f)
        return false;
    char buf[4096];
    // A line longer than the 4095 bytes fgets takes at once comes back as several entries, and
    // each entry keeps its newline.
    while (std::fgets(buf, sizeof buf, f))
        lines.emplace_back(buf);
    // pclose gives the wait status, which is 0 only for a normal exit with code 0.
    return ::pclose(f) == 0;
}

// -1 when the key is absent; strtol skips the spaces after the key, so "VmRSS:   5120 kB" gives
// 5120.
long numberAfter(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? -1
                                   : std::strtol(line.c_str() + at + std::strlen(key), nullptr, 10);
}

}  // namespace

bool findSimPrograms(SimPrograms& p) {
    char self[4096];
    // readlink does not end the text with a zero, so one byte is kept free and the length n builds
    // the string.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    std::string dir(self, size_t(n));
    // Keeps the last slash, so appending the program names gives full paths.
    dir.erase(dir.rfind('/') + 1);
    p.sim = dir + "keltodfu-sim";
    p.tool = dir + "keltodfu";
    return ::access(p.sim.c_str(), X_OK) == 0 && ::access(p.tool.c_str(), X_OK) == 0;
}

// A line counts only when it names the download step; its step event gives the start and a
// successful result gives the end. A later line of the same kind replaces an earlier one. Start
// 120 and end 870 give 750 ms.
double downloadStepMs(const std::vector<std::string>& lines) {
    long start = -1, end = -1;
    for (const std::string& l : lines) {
        if (l.find("\"step\": \"download\"") == std::string::npos)
            continue;
        if (l.find("\"event\": \"step\"") != std::string::npos)
            start = numberAfter(l, "\"elapsed_ms\": ");
        if (l.find("\"event\": \"result\"") != std::string::npos &&
            l.find("\"result\": \"success\"") != std::string::npos)
            end = numberAfter(l, "\"elapsed_ms\": ");
    }
    return start >= 0 && end >= start ? double(end - start) : -1;
}

double simDownloadMs(const SimPrograms& p, const std::string& image, const std::string& device,
                     int buffer, bool gadget) {
    std::vector<std::string> lines;
    // stderr is dropped, so only the program's stdout lines reach downloadStepMs.
    const std::string command = shellWord(p.sim) + (gadget ? " --gadget" : "") + " --device " + shellWord(device) + " -- " +
                                shellWord(p.tool) + " update " + shellWord(image) +
                                " --json --buffer " + std::to_string(buffer) + " 2>/dev/null";
    if (!runLines(command, lines))
        return -1;
    return downloadStepMs(lines);
}

// sh -c gives the words after the script to the script as $0 (the tool) and $1 (the image). Each
// run prints one VmRSS line, and a failed update ends the loop with exit 1.
std::vector<long> simMemoryOverRuns(const SimPrograms& p, const std::string& image, int runs) {
    // The command's parent is keltodfu-sim itself.
    const std::string script = "for i in $(seq " + std::to_string(runs) +
                               "); do \"$0\" update \"$1\" > /dev/null 2>&1 || exit 1; "
                               "grep VmRSS /proc/$PPID/status; done";
    std::vector<std::string> lines;
    if (!runLines(shellWord(p.sim) + " --device restart-delay=20 -- sh -c " + shellWord(script) +
                      " " + shellWord(p.tool) + " " + shellWord(image),
                  lines))
        return {};
    std::vector<long> kb;
    for (const std::string& l : lines)
        kb.push_back(numberAfter(l, "VmRSS:"));
    // Any other line the simulator prints is also stored, as -1, so a count other than runs
    // rejects that output as well as a missing run.
    if (kb.size() != size_t(runs))
        return {};
    return kb;
}
