// The export of a standalone updater as the tool's page and the command line
// run it: where the template lies, which file is written, and the result
// with a reason. No widgets; the caller logs and shows the outcome.
#pragma once

#include <string>

#include "bytes.h"
#include "payload.h"
#include "updater_file.h"

namespace updater_export {

// The system an exported updater runs on.
enum class Target { Linux, Windows };
// The system this program runs on: an export's default.
Target hostTarget();
const char* targetName(Target t);  // "linux", "windows"
const char* targetTitle(Target t);  // "Linux", "Windows"
// "linux" or "windows"; false for anything else.
bool parseTarget(const std::string& text, Target& out);
// The system whose program the file is, from its header: ELF for Linux, PE
// ("MZ" and the "PE" signature it points to) for Windows; false when the
// file is neither or cannot be read.
bool programTarget(const std::string& path, Target& out);
// The same for a file's first bytes.
bool programTargetOf(const Bytes& head, Target& out);

// "res/file/KELTODfu" with the target's executable suffix.
std::string templateRelativePath(Target target = hostTarget());

// The template relative to `workDir` when a file exists there, else the same
// relative path under `programDir` (whether or not a file exists there).
std::string findTemplate(const std::string& workDir, const std::string& programDir,
                         Target target = hostTarget());
// findTemplate with the working folder and the running program's folder.
std::string findTemplate(Target target = hostTarget());

// `chosen` with the target's executable suffix appended unless its
// extension already is that suffix in any letter case; unchanged where the
// suffix is empty.
std::string withExecutableSuffix(const std::string& chosen, Target target = hostTarget());

struct Request {
    std::string title = "KELTODfu";  // UTF-8; window title and default file name
    payload::Settings settings;
    Bytes image;                 // the whole image file
    std::string customTarget;    // the save dialog's choice; empty: the default name
    bool programFolder = false;  // the tool runs from a program folder
    std::string templatePath;    // empty: findTemplate(target)
    Target target = hostTarget();  // the template must be a program of it
    std::string imagePath;       // the image's file, never written over; empty: unknown
};

struct Result {
    bool ok = false;
    updater_file::WriteError error = updater_file::WriteError::None;
    std::string shownPath;     // the target as the log shows it
    std::string writtenPath;   // the file written (differs for the default name
                               // in a program folder: one folder up)
    std::string templatePath;  // the template that was used
    std::string reason;        // English reason on failure, empty on success
};

// Writes the updater. Default name: the title with the suffix rule, relative
// to the working folder, and one folder above it in a program folder.
Result exportUpdater(const Request& r);

}  // namespace updater_export
