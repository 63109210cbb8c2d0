// Running programs and listing or ending the user's own processes by name.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs a program (looked up on PATH when it has no '/') with the given
// arguments, no shell involved, and waits for it. Returns its exit code, or
// -1 when it could not be started or did not exit normally. With
// `outputToStderr` what it prints goes to this process's error output, so
// that standard output stays this program's own.
int runAndWait(const std::string& program, const std::vector<std::string>& args,
               bool outputToStderr = false);

// Starts a program detached from this process (it outlives us and is reaped by
// the system), in `workDir` when that is not empty. False when it could not
// be started; a path to a file that is not a program is never run by a shell.
bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir = {});

// Runs a script of the system's own shell detached, in `workDir`: a POSIX sh
// script on Linux, a batch file opened by the shell with its window hidden on
// Windows. False when it could not be started.
bool startScriptDetached(const std::string& script, const std::string& workDir);

// Image names (file name of the program, without folder) of the running
// processes, one per process, in process-id order.
std::vector<std::string> runningProgramNames();

// Ends by force every process of the current user whose image name equals
// `name`, together with its descendants. This process is never ended.
// Returns the number of processes signalled.
int killProcessesNamed(const std::string& name);

}  // namespace platform
