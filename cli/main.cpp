// keltodfu: command-line front end for images, devices and updates.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "console.h"
#include "process_start.h"

namespace {

// One subcommand: its name on the command line, a one-line summary for the usage text, and its
// entry point.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>&);
};

// Table order is the order of the usage listing. versions, restart and boot share one entry point
// and pass it their own name.
const Command kCommands[] = {
    {"image", "create, inspect and verify firmware images", runImageCommand},
    {"export", "write a standalone updater, or show what one carries", runExportCommand},
    {"list", "list the matching HID interfaces", runListCommand},
    {"update", "update a device with a firmware image", runUpdateCommand},
    {"versions", "read the firmware versions of a device",
     [](const std::vector<std::string>& a) { return runDeviceFunctionCommand("versions", a); }},
    {"restart", "restart a device",
     [](const std::vector<std::string>& a) { return runDeviceFunctionCommand("restart", a); }},
    {"boot", "switch a device's forced-upgrade mode on or off",
     [](const std::vector<std::string>& a) { return runDeviceFunctionCommand("boot", a); }},
};

void printUsage(FILE* to) {
    std::fprintf(to,
                 "usage: keltodfu COMMAND [ARGS...]\n"
                 "\n"
                 "Firmware update tool for USB devices with a vendor HID interface.\n"
                 "\n"
                 "commands:\n");
    for (const Command& c : kCommands)
        std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(to,
                 "\nRun 'keltodfu COMMAND --help' for the options of a command, "
                 "'keltodfu --version' for the version.\n");
}

// The last word of a command whose memory ran out where no check caught it:
// the reason, and with --json the object its output ends with, so that a
// reader never finds the output cut off without one.
int outOfMemory(const std::string& command, const std::vector<std::string>& args) {
    // --json is found by a plain scan of the words, not by parsing them. The object then matches
    // the command's own failure output: an "end" event for update, {"valid": false} for image and
    // export, and a result object for the rest.
    std::fprintf(stderr, "keltodfu: %s: not enough memory\n", command.c_str());
    bool json = false;
    for (const std::string& a : args)
        json = json || a == "--json";
    if (json) {
        if (command == "update") {
            std::printf("{\"event\": \"end\", \"result\": \"failure\", \"reason\": "
                        "\"out_of_memory\", \"reason_text\": \"not enough memory\"}\n");
        } else if (command == "image" || command == "export") {
            std::printf("{\"valid\": false, \"reason\": \"not enough memory\"}\n");
        } else {
            std::printf("{\"result\": \"failure\", \"reason\": \"out_of_memory\", "
                        "\"reason_text\": \"not enough memory\"}\n");
        }
    }
    // Flushed so the object is written before the process exits with EXIT_FAILED.
    std::fflush(stdout);
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    // Process and console setup run before the arguments are read, and programArguments drops the
    // program's own name.
    platform::prepareProcess();
    platform::prepareConsole();
    std::vector<std::string> args = platform::programArguments(argc, argv);
    // With no words at all, usage goes to stderr with EXIT_USAGE, while help requests print it to
    // stdout with EXIT_OK.
    if (args.empty()) {
        printUsage(stderr);
        return EXIT_USAGE;
    }
    const std::string name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return EXIT_OK;
    }
    if (name == "--version") {
        std::printf("keltodfu %s\n", KELTODFU_VERSION);
        return EXIT_OK;
    }
    // The subcommand sees only the words after its name.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Command& c : kCommands) {
        if (name != c.name)
            continue;
        // Any std::bad_alloc that escapes a handler ends the run here with the out-of-memory
        // reason, instead of terminating the process.
        try {
            return c.run(rest);
        } catch (const std::bad_alloc&) {
            return outOfMemory(name, rest);
        }
    }
    // A name that matches no entry falls out of the loop and exits with EXIT_USAGE.
    std::fprintf(stderr, "keltodfu: unknown command '%s'\n\n", terminalSafe(name).c_str());
    printUsage(stderr);
    return EXIT_USAGE;
}
