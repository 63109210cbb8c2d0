// keltodfu-sim: runs a simulated USB bus with DFU devices and serves it to
// programs over a Unix socket; with "-- COMMAND", runs COMMAND with the
// simulated hidapi in place and exits with its status. With --gadget, the
// devices are USB gadgets on the system's real bus instead.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gadget/gadget_session.h"
#include "process_start.h"
#include "sim_bus.h"
#include "sim_client.h"
#include "sim_control.h"
#include "sim_server.h"
#include "version_text.h"

#ifndef KELTODFU_HIDSIM_LIBRARY
#error "KELTODFU_HIDSIM_LIBRARY must name the simulator library"
#endif

namespace {

// The usage text's last line introduces SIM_CONTROL_HELP, which every print of it follows, then
// DEVICE_DESCRIPTION_HELP.
const char* kUsage =
    "usage: keltodfu-sim [--socket PATH] [--report FILE] --device DEVICE [--device DEVICE]...\n"
    "                    [-- COMMAND [ARGS...]]\n"
    "       keltodfu-sim --gadget [--udc NAME]... [--vendor-hid-only] [--report FILE]\n"
    "                    --device DEVICE...\n"
    "                    [-- COMMAND [ARGS...]]\n"
    "       keltodfu-sim ctl [--socket PATH] add DEVICE | unplug ID | plug ID\n"
    "\n"
    "Runs a simulated USB bus with the given HID interfaces. With COMMAND, runs it\n"
    "with the simulated hidapi in place (LD_PRELOAD of the simulator library, the bus\n"
    "socket in "
    "KELTODFU_SIM_SOCKET) and exits with its status; without, prints the\n"
    "socket's variable and serves until interrupted. Every process that has both\n"
    "variables set shares the bus's devices.\n"
    "\n"
    "  --socket PATH   listen here (default: bus.sock in a new private folder)\n"
    "  --report FILE   at exit, write one JSON line per device with its state\n"
    "\n"
    "With --gadget (Linux, as root), each device is a USB gadget made through\n"
    "configfs (modules libcomposite and usb_f_hid) on a USB device controller of\n"
    "its own, the next of /sys/class/udc unless --udc names it (one per device, in\n"
    "order): with dummy_hcd the system itself lists it as a real HID device; on a\n"
    "board with a device port, the computer at that port does. The device answers\n"
    "on its /dev/hidgN; a restart unbinds it for the restart delay. With COMMAND,\n"
    "it waits until the system has bound every device, runs COMMAND as it is (the\n"
    "system's own hidapi), then takes the gadgets down. path=, port=, open= and the\n"
    "restart paths are the system's to decide there. The interfaces before the\n"
    "vendor one are a keyboard and a mouse where the HID function serves them all,\n"
    "bulk loopback ones otherwise or with --vendor-hid-only.\n"
    "\n"
    "ctl plugs devices in and out of a running bus (the socket of --socket, else\n"
    "KELTODFU_SIM_SOCKET, which COMMAND has):\n";

// Filled by parseOptions. Devices keep command-line order, which gives their bus ids 0, 1 and so
// on. The udcs pair with the devices by position.
struct Options {
    bool gadget = false;
    bool vendorHidOnly = false;
    std::vector<std::string> udcs;
    std::string socket;
    std::string report;
    std::vector<SimDeviceDescription> devices;
    std::vector<std::string> command;
};

// Prints the problem and the full help to stderr, and always returns exit code 2.
int usageError(const std::string& what) {
    std::fprintf(stderr, "keltodfu-sim: %s\n\n%s%s\n%s", what.c_str(), kUsage, SIM_CONTROL_HELP,
                 DEVICE_DESCRIPTION_HELP);
    return 2;
}

// keltodfu-sim ctl: one command to the bus of a running keltodfu-sim.
int runControl(int argc, char** argv) {
    std::string socket;
    // Index 2 skips the program name and "ctl". --socket is recognised only right after ctl.
    int i = 2;
    if (i + 1 < argc && std::string(argv[i]) == "--socket") {
        socket = argv[i + 1];
        i += 2;
    }
    if (socket.empty()) {
        const char* env = std::getenv(SIM_SOCKET_ENV);
        socket = env ? env : "";
    }
    if (socket.empty())
        return usageError("ctl needs --socket or " + std::string(SIM_SOCKET_ENV));
    std::string command;
    // The remaining arguments are joined with single spaces, so "ctl unplug 1" sends "unplug 1";
    // any quoting of an argument is lost.
    for (; i < argc; ++i)
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    if (command.empty())
        return usageError("ctl needs a command");
    SimClient client(socket);
    std::string answer;
    // On failure the answer carries the error text, printed to stderr with exit code 1.
    if (!client.control(command, answer)) {
        std::fprintf(stderr, "keltodfu-sim: %s\n", answer.c_str());
        return 1;
    }
    std::printf("%s\n", answer.c_str());
    return 0;
}

// 0 to go on, otherwise the exit code.
int parseOptions(int argc, char** argv, Options& o) {
    // Returns -1 after --help or --version, which main turns into exit code 0, and 2 from
    // usageError. Everything after "--" belongs to the command, even words that look like options.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            o.command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (a == "--help" || a == "-h") {
            std::printf("%s%s\n%s", kUsage, SIM_CONTROL_HELP, DEVICE_DESCRIPTION_HELP);
            return -1;
        }
        if (a == "--version") {
            std::printf("keltodfu-sim %s\n", KELTODFU_VERSION);
            return -1;
        }
        if (a == "--gadget") {
            o.gadget = true;
            continue;
        }
        if (a == "--vendor-hid-only") {
            o.vendorHidOnly = true;
            continue;
        }
        // The four value options each take the next argument, so "--device --socket" reads
        // "--socket" as a device description.
        if (a != "--socket" && a != "--report" && a != "--device" && a != "--udc")
            return usageError("unknown argument '" + a + "'");
        if (i + 1 >= argc)
            return usageError(a + " needs a value");
        std::string v = argv[++i];
        if (a == "--socket") {
            o.socket = v;
        } else if (a == "--udc") {
            o.udcs.push_back(v);
        } else if (a == "--report") {
            o.report = v;
        } else {
            // Each description starts from the defaults, so no key carries over from an earlier
            // --device.
            SimDeviceDescription desc;
            std::string error;
            if (!parseDeviceDescription(v, desc, error))
                return usageError("--device " + v + ": " + error);
            o.devices.push_back(desc);
        }
    }
    // These checks run after the loop, so the order of the options does not matter.
    if (o.devices.empty())
        return usageError("at least one --device is needed");
    if (o.gadget && !o.socket.empty())
        return usageError("--socket serves the simulated bus, not gadgets");
    if (!o.gadget && !o.udcs.empty())
        return usageError("--udc needs --gadget");
    if (!o.gadget && o.vendorHidOnly)
        return usageError("--vendor-hid-only needs --gadget");
    if (o.udcs.size() > o.devices.size())
        return usageError("more --udc than --device");
    return 0;
}

// A new private (0700) folder for the socket, in the user's runtime folder
// when there is one.
std::string makePrivateFolder() {
    // Falls back to /tmp when XDG_RUNTIME_DIR is unset, empty or not a directory.
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    std::string root =
        base && *base && ::stat(base, &st) == 0 && S_ISDIR(st.st_mode) ? base : "/tmp";
    std::string templ = root + "/keltodfu-sim-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy. It
    // creates the folder with mode 0700 and sets errno on failure, which main reports through
    // perror.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        return {};
    return buf.data();
}

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += strFormat("\\u%04x", c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// `listed`: for gadgets, the node and port under which the system lists each
// device (empty while it does not), in place of the simulated bus's own.
bool writeReport(const std::string& file, SimBus& bus,
                 const std::vector<GadgetHostView>* listed = nullptr) {
    // One line per device id in order. `listed` must hold an entry for every id, which runGadgets
    // builds. A file that cannot be opened or written leaves the stream failed, so the result is
    // false.
    std::ofstream out(file, std::ios::trunc);
    for (int id = 0; id < bus.deviceCount(); ++id) {
        SimDeviceView v = bus.view(id);
        if (listed) {
            v.path = (*listed)[size_t(id)].hidraw;
            v.port = (*listed)[size_t(id)].port;
        }
        out << "{\"id\": " << id << ", \"path\": " << jsonText(v.path)
            << ", \"port\": " << jsonText(v.port)
            << ", \"present\": " << (v.present ? "true" : "false") << ", \"state\": \""
            << simStateName(v.state) << "\", \"controller\": \""
            << versionDecimalText(v.controller_version) << "\", \"app\": \""
            << versionDecimalText(v.app_version) << "\", \"frames\": " << v.frames_total
            << ", \"refused_frames\": " << v.refused_frames
            << ", \"protocol_errors\": " << v.protocol_errors
            << ", \"image_bytes\": " << v.image.size() << ", \"restarts\": " << v.restarts
            << ", \"boot_mode\": " << (v.boot_mode ? "true" : "false")
            << ", \"mouse_enabled\": " << (v.mouse_enabled ? "true" : "false") << "}\n";
    }
    return bool(out);
}

// Runs the command under the bus; returns its exit status (128+N for a
// signal N). Signals that reach keltodfu-sim are passed on to it.
int runCommand(const std::vector<std::string>& command, const std::string& socket,
               const sigset_t& signals) {
    // An empty socket: gadgets on the real bus, the command's own hidapi.
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("keltodfu-sim: fork");
        return 1;
    }
    if (child == 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        if (!socket.empty()) {
            // The simulator library goes first and any existing LD_PRELOAD follows, as "LIB:old".
            std::string preload = KELTODFU_HIDSIM_LIBRARY;
            if (const char* old = std::getenv("LD_PRELOAD"); old && *old)
                preload += std::string(":") + old;
            ::setenv("LD_PRELOAD", preload.c_str(), 1);
            ::setenv(SIM_SOCKET_ENV, socket.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // execvp returns only on failure. _exit with 127 skips the parent's atexit handlers and
        // stdio buffers copied by fork.
        std::fprintf(stderr, "keltodfu-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    std::atomic<bool> done{false};
    // Takes each blocked signal through sigwait and passes it on to the command, until done is
    // set.
    std::thread forwarder([&] {
        for (;;) {
            int sig = 0;
            if (::sigwait(&signals, &sig) != 0)
                continue;
            if (done)
                return;
            ::kill(child, sig);
        }
    });
    int status = 0;
    // A wait interrupted by a signal is retried until the child is reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // done is set before the wake-up, so the forwarder returns instead of sending SIGUSR1 to the
    // reaped child.
    done = true;
    ::pthread_kill(forwarder.native_handle(), SIGUSR1);
    forwarder.join();
    // A command killed by SIGTERM (15) gives 128 + 15 = 143.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// Waits for SIGINT, SIGTERM or SIGHUP.
void waitForEnd(const sigset_t& signals) {
    // SIGUSR1 is in the set only to wake the forwarder, so it never ends the wait. Only SIGINT,
    // SIGTERM or SIGHUP do.
    int sig = 0;
    do {
        ::sigwait(&signals, &sig);
    } while (sig == SIGUSR1);
}

int runGadgets(const Options& o, SimBus& bus, const sigset_t& signals) {
    // A bus of 32 controllers under emulation takes a while to enumerate.
    constexpr int kBindTimeoutMs = 60000;
    GadgetSession session(bus);
    if (o.vendorHidOnly)
        session.vendorHidOnly();
    std::string error;
    // Starts one gadget per device on the named or next controllers, waiting up to 60 s for the
    // system to bind them.
    if (!session.start(o.udcs, kBindTimeoutMs, error)) {
        std::fprintf(stderr, "keltodfu-sim: %s\n", error.c_str());
        return 1;
    }
    for (int id = 0; id < bus.deviceCount(); ++id) {
        const GadgetHostView v = session.hostView(id);
        // One line per device, such as "device 0 on UDC: NODE at port PORT", leaving out the node
        // and port parts while they are empty.
        std::printf("device %d on %s%s%s%s%s\n", id, session.udcOf(id).c_str(),
                    v.hidraw.empty() ? "" : ": ", v.hidraw.c_str(), v.port.empty() ? "" : " at port ",
                    v.port.c_str());
    }
    // Flushed so that a reader on a pipe sees the lines before the process blocks.
    std::fflush(stdout);
    int rc = 0;
    if (!o.command.empty()) {
        // An empty socket leaves LD_PRELOAD alone, so the command uses the system's own hidapi.
        rc = runCommand(o.command, {}, signals);
    } else {
        waitForEnd(signals);
    }
    // A bridge error turns success into 1 but keeps a command's own nonzero code.
    if (const std::string e = session.bridgeError(); !e.empty()) {
        std::fprintf(stderr, "keltodfu-sim: %s\n", e.c_str());
        if (rc == 0)
            rc = 1;
    }
    // The host views are taken while the gadgets are still up, before stop.
    std::vector<GadgetHostView> listed;
    for (int id = 0; id < bus.deviceCount(); ++id)
        listed.push_back(session.hostView(id));
    session.stop();
    if (!o.report.empty() && !writeReport(o.report, bus, &listed)) {
        std::fprintf(stderr, "keltodfu-sim: cannot write %s\n", o.report.c_str());
        if (rc == 0)
            rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepareProcess();
    // ctl is handled before parseOptions, which would reject its arguments.
    if (argc > 1 && std::string(argv[1]) == "ctl")
        return runControl(argc, argv);
    Options o;
    // -1 (help or version printed) exits with 0.
    if (int rc = parseOptions(argc, argv, o))
        return rc < 0 ? 0 : rc;

    // Signals are taken by sigwait only; threads started below inherit this.
    sigset_t signals;
    // The signals are blocked before any thread starts, so every thread inherits the mask and the
    // signals arrive only through sigwait. SIGUSR1 is included so pthread_kill can wake the
    // forwarder without its default action ending the process.
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&signals, s);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SimBus& bus = simBus();
    // Each description is copied so the gadget change to `open` leaves the options untouched.
    for (SimDeviceDescription desc : o.devices) {
        // On a real bus the system decides who may open a node.
        if (o.gadget)
            desc.open = SimOpen::Allowed;
        bus.addDevice(desc);
    }
    if (o.gadget)
        return runGadgets(o, bus, signals);

    // folder is set only when created here, so a folder holding a user-given --socket is never
    // removed.
    std::string folder;
    std::string socket = o.socket;
    if (socket.empty()) {
        folder = makePrivateFolder();
        if (folder.empty()) {
            std::perror("keltodfu-sim: private folder");
            return 1;
        }
        socket = folder + "/bus.sock";
    }
    SimServer server(bus);
    std::string error;
    if (!server.start(socket, error)) {
        std::fprintf(stderr, "keltodfu-sim: %s\n", error.c_str());
        // A server that failed to start leaves the new folder empty, so it is removed before
        // exiting.
        if (!folder.empty())
            ::rmdir(folder.c_str());
        return 1;
    }

    int rc = 0;
    if (!o.command.empty()) {
        rc = runCommand(o.command, socket, signals);
    } else {
        // Printed as VAR=value lines so another shell can set both variables and share the bus.
        std::printf("%s=%s\n", SIM_SOCKET_ENV, socket.c_str());
        std::printf("LD_PRELOAD=%s\n", KELTODFU_HIDSIM_LIBRARY);
        std::fflush(stdout);
        waitForEnd(signals);
    }
    server.stop();
    // The report is written after the server stops, so it gives each device's state at the end.
    if (!o.report.empty() && !writeReport(o.report, bus)) {
        std::fprintf(stderr, "keltodfu-sim: cannot write %s\n", o.report.c_str());
        if (rc == 0)
            rc = 1;
    }
    if (!folder.empty())
        ::rmdir(folder.c_str());
    return rc;
}
