/*
 * Starts programs and finds or ends processes through POSIX calls and /proc. runAndWait spawns
 * with posix_spawnp and blocks until the child ends; startDetached forks twice, so that the
 * program is not this process's child, and learns of a failed chdir or exec through a
 * close-on-exec pipe. listProcesses reads every numeric /proc entry into a pid-ordered map of
 * name, parent and owner, which both runningProgramNames and killProcessesNamed use; the latter
 * walks that parent map down from each match and sends SIGKILL to the collected tree.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "process.h"

// Handed to posix_spawnp, so the child inherits this process's environment.
extern char** environ;

namespace platform {

namespace {

// argv for exec: pointers into `store`, which must outlive the call.
std::vector<char*> makeArgv(const std::string& program, const std::vector<std::string>& args,
                            std::vector<std::string>& store) {
    // The pointers are taken only after every push, so no later growth of `store` moves the
    // strings under them.
    store.clear();
    store.push_back(program);
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Image name of a process: its program file, else its first argument, else the
// kernel's short name.
std::string imageName(const std::string& pidDir) {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so n is the length; when the link cannot be read (n <=
    // 0) the fallbacks below are used.
    ssize_t n = ::readlink((pidDir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, size_t(n));
        // The kernel adds this suffix when the running program's file was removed or replaced; it
        // is cut so such a process still matches its name.
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return baseName(exe);
    }
    std::string cmd = readFile(pidDir + "/cmdline");
    // cmdline is NUL-separated; with no NUL, find gives npos and the whole text is taken. An empty
    // cmdline falls through to comm.
    std::string first = cmd.substr(0, cmd.find('\0'));
    if (!first.empty())
        return baseName(first);
    std::string comm = readFile(pidDir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

struct ProcInfo {
    std::string name;
    pid_t ppid = 0;
    uid_t uid = 0;
};

std::map<pid_t, ProcInfo> listProcesses() {
    std::map<pid_t, ProcInfo> procs;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return procs;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        // Entries that are not all digits ("self", "net") leave `end` short of the NUL or give 0,
        // and are skipped.
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string pidDir = std::string("/proc/") + e->d_name;
        struct stat st {};
        // The owner of the /proc/PID folder is taken as the process's user.
        if (::stat(pidDir.c_str(), &st) != 0)
            continue;  // already gone
        ProcInfo info;
        info.uid = st.st_uid;
        // The parent id follows the command name, which may itself hold ')' or
        // spaces, so it is read after the last ')'.
        std::string stat = readFile(pidDir + "/stat");
        // For "42 (a) b) S 1 ...", reading after the last ')' gives state "S" and parent 1; an
        // unreadable stat leaves the parent 0.
        auto close = stat.rfind(')');
        if (close != std::string::npos) {
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            long ppid = 0;
            rest >> state >> ppid;
            info.ppid = pid_t(ppid);
        }
        info.name = imageName(pidDir);
        procs.emplace(pid_t(pid), std::move(info));
    }
    ::closedir(dir);
    return procs;
}

}  // namespace

int runAndWait(const std::string& program, const std::vector<std::string>& args,
               bool outputToStderr) {
    if (program.empty())
        return -1;
    std::vector<std::string> store;
    auto argv = makeArgv(program, args, store);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    // The child's standard output becomes a copy of this process's error output.
    if (outputToStderr)
        ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    // Searches PATH when the name has no '/'; the result is an error number, not errno, and
    // nonzero means nothing was started.
    const int spawned =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Retried when a signal interrupts the wait, so the child is always reaped before returning.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives -1; a normal exit gives 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir) {
    if (program.empty())
        return false;
    std::vector<std::string> store;
    auto argv = makeArgv(program, args, store);
    const char* dir = workDir.empty() ? nullptr : workDir.c_str();

    // The grandchild reports a failed chdir or exec through this pipe; a
    // successful exec closes it silently (close-on-exec).
    int fds[2];
    // Close-on-exec on both ends: the grandchild's successful exec drops its write end, and the
    // parent's read then sees end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::close(fds[0]);
        ::setsid();
        // The intermediate child leads the new session; its own child does not, so the program
        // cannot take a controlling terminal, and the intermediate child's exit re-parents it away
        // from us.
        pid_t grand = ::fork();
        if (grand < 0) {
            int err = errno;
            (void)!::write(fds[1], &err, sizeof err);
            ::_exit(1);
        }
        if (grand > 0)
            ::_exit(0);  // the grandchild is re-parented and reaped by init
        if (dir && ::chdir(dir) != 0) {
            int err = errno;
            (void)!::write(fds[1], &err, sizeof err);
            ::_exit(127);
        }
        // A path is executed as it is: execvp would hand a file that is no
        // program (no ELF header, no "#!" line) to /bin/sh and run its text.
        if (std::strchr(argv[0], '/'))
            ::execv(argv[0], argv.data());
        else
            ::execvp(argv[0], argv.data());
        // exec returns only on failure; its errno is what the parent reads.
        int err = errno;
        (void)!::write(fds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(fds[1]);
    // Reaps the intermediate child, which exits right after the second fork, so no zombie is left.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    // Blocks until every write end is closed: ours was closed above, the intermediate child's at
    // its exit, the grandchild's at exec or exit. Zero bytes means success; an error number or a
    // read failure means false.
    while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    return n == 0;
}

// The map is keyed by pid, so names come out in ascending process-id order; nameless entries are
// left out.
std::vector<std::string> runningProgramNames() {
    std::vector<std::string> names;
    for (auto& [pid, info] : listProcesses()) {
        (void)pid;
        if (!info.name.empty())
            names.push_back(info.name);
    }
    return names;
}

int killProcessesNamed(const std::string& name) {
    if (name.empty())
        return 0;
    const pid_t self = ::getpid();
    const uid_t uid = ::getuid();
    auto procs = listProcesses();

    // Parent to children, with one entry per child; a parent id of 0 collects processes whose stat
    // could not be parsed.
    std::multimap<pid_t, pid_t> children;
    for (auto& [pid, info] : procs)
        children.emplace(info.ppid, pid);

    std::set<pid_t> targets;
    std::vector<pid_t> todo;
    // Names match exactly and with case.
    for (auto& [pid, info] : procs)
        if (info.name == name)
            todo.push_back(pid);
    // The whole tree below each match goes too, as a forced tree kill does.
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        auto it = procs.find(pid);
        // Skipping this process, other users' processes and vanished ids also stops the walk from
        // reaching their children through them.
        if (pid == self || it == procs.end() || it->second.uid != uid)
            continue;
        // A pid already taken is not walked again, so a process reached twice, or a loop from
        // reused ids, cannot repeat.
        if (!targets.insert(pid).second)
            continue;
        auto range = children.equal_range(pid);
        for (auto c = range.first; c != range.second; ++c)
            todo.push_back(c->second);
    }
    int count = 0;
    // Only successful signals count; a process that ended since the listing fails and is not
    // counted.
    for (pid_t pid : targets)
        if (::kill(pid, SIGKILL) == 0)
            ++count;
    return count;
}

bool startScriptDetached(const std::string& script, const std::string& workDir) {
    // The script is an argument of /bin/sh, so its text is run by the shell whether or not the
    // file itself may be executed.
    return startDetached("/bin/sh", {script}, workDir);
}

}  // namespace platform
