/*
 * Resolves what an updater export needs and runs it: which system a program file is for, where the
 * template lies, which output name is shown and which is written. programTarget reads at most a
 * file's first 4096 bytes and leaves the decision to programTargetOf, which checks the ELF or
 * MZ/PE signatures; findTemplate prefers the working folder to the program's own folder.
 * exportUpdater refuses an output naming an input, a template of the wrong system or settings that
 * could never send the image, only then hands the write to updater_file::outputDfuExe, and turns
 * any error into a reason with the path or detail behind it.
 */
#include "updater_export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "exe_path.h"
#include "file_bytes.h"
#include "file_path.h"

namespace updater_export {

namespace fs = std::filesystem;

namespace {

// Windows programs carry .exe; Linux ones carry no suffix.
const char* suffixOf(Target t) {
    return t == Target::Windows ? ".exe" : "";
}

}  // namespace

Target hostTarget() {
#ifdef _WIN32
    return Target::Windows;
#else
    return Target::Linux;
#endif
}

const char* targetName(Target t) {
    return t == Target::Windows ? "windows" : "linux";
}

const char* targetTitle(Target t) {
    return t == Target::Windows ? "Windows" : "Linux";
}

bool parseTarget(const std::string& text, Target& out) {
    // Exact, case-sensitive comparison with targetName, so "Linux" is refused.
    for (Target t : {Target::Linux, Target::Windows}) {
        if (text == targetName(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

bool programTargetOf(const Bytes& head, Target& out) {
    if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        out = Target::Linux;
        return true;
    }
    // A PE file starts with "MZ" and holds at 0x3C the little-endian offset of its "PE\0\0"
    // signature; the 0x40 minimum keeps that offset readable.
    if (head.size() >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
        const uint32_t pe = uint32_t(head[0x3C]) | uint32_t(head[0x3D]) << 8 |
                            uint32_t(head[0x3E]) << 16 | uint32_t(head[0x3F]) << 24;
        // pe <= size - 4 keeps all four signature bytes inside `head`; a signature beyond the
        // bytes given, e.g. past 4096 for programTarget, gives false.
        if (pe <= head.size() - 4 && head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 &&
            head[pe + 3] == 0) {
            out = Target::Windows;
            return true;
        }
    }
    return false;
}

bool programTarget(const std::string& path, Target& out) {
    // A FIFO or a device would block the open or the read: regular files only.
    uint64_t size = 0;
    // UINT64_MAX sets no size limit: only a file that is not regular or cannot be examined is
    // refused here.
    if (regularFileSize(path, UINT64_MAX, size) != FileReadError::None)
        return false;
    std::ifstream in(filePath(path), std::ios::binary);
    Bytes head(4096);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // gcount tells how much a shorter file filled, and the head shrinks to that.
    head.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return programTargetOf(head, out);
}

std::string templateRelativePath(Target target) {
    return std::string("res/file/KELTODfu") + suffixOf(target);
}

std::string findTemplate(const std::string& workDir, const std::string& programDir,
                         Target target) {
    const std::string rel = templateRelativePath(target);
    std::error_code ec;
    const fs::path inWork = filePath(workDir) / filePath(rel);
    // An empty workDir is skipped, as is a path whose existence check fails.
    if (!workDir.empty() && fs::exists(inWork, ec))
        return filePathText(inWork);
    return filePathText(filePath(programDir) / filePath(rel));
}

std::string findTemplate(Target target) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // When the working folder cannot be found, the empty string sends the search straight to the
    // program's folder.
    return findTemplate(ec ? std::string() : filePathText(cwd), platform::executableDir(),
                        target);
}

std::string withExecutableSuffix(const std::string& chosen, Target target) {
    const std::string suffix = suffixOf(target);
    if (suffix.empty())
        return chosen;
    // The extension is compared case-insensitively: for Windows "Tool.EXE" stays, "Tool" becomes
    // "Tool.exe" and "tool.bin" becomes "tool.bin.exe".
    std::string ext = filePathText(filePath(chosen).extension());
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    return lower(ext) == lower(suffix) ? chosen : chosen + suffix;
}

Result exportUpdater(const Request& r) {
    Result res;
    const bool defaultName = r.customTarget.empty();
    res.shownPath = withExecutableSuffix(defaultName ? r.title : r.customTarget, r.target);
    // In a program folder the default name is written one folder up, while shownPath keeps it
    // without "../".
    res.writtenPath = defaultName && r.programFolder ? "../" + res.shownPath : res.shownPath;
    res.templatePath = r.templatePath.empty() ? findTemplate(r.target) : r.templatePath;
    Target templateIs = r.target;
    // Only existence is checked: a missing template skips the system check and reaches
    // outputDfuExe, which reports it unreadable.
    const bool templateRead = fs::exists(filePath(res.templatePath));
    // A title or a name that happens to name an input never replaces it.
    if (namesSameFile(res.writtenPath, res.templatePath) || namesSameFile(res.writtenPath, r.imagePath))
        res.error = updater_file::WriteError::TargetIsAnInput;
    else if (templateRead && (!programTarget(res.templatePath, templateIs) || templateIs != r.target))
        res.error = updater_file::WriteError::TemplateNotForTarget;
    else if (!updater_file::transferRefusal(r.settings, r.image.size()).empty())
        res.error = updater_file::WriteError::TransferRefused;
    std::string writeWhy;
    // The checks above apply in order (same file, wrong system, refused transfer), and the write
    // runs only when none of them set an error.
    if (res.error == updater_file::WriteError::None)
        res.error = updater_file::outputDfuExe(res.templatePath, res.writtenPath, r.title, r.image,
                                               r.settings, &writeWhy);
    res.ok = res.error == updater_file::WriteError::None;
    if (!res.ok) {
        res.reason = updater_file::writeErrorText(res.error);
        // The refusal text is computed again to give its detail after the error text.
        if (res.error == updater_file::WriteError::TransferRefused)
            res.reason += ": " + updater_file::transferRefusal(r.settings, r.image.size());
        if (res.error == updater_file::WriteError::TemplateUnreadable)
            res.reason += " (" + res.templatePath + ")";
        // writeWhy carries the system's reason from the write and is added only when it is not
        // empty.
        if (res.error == updater_file::WriteError::TargetUnwritable)
            res.reason += " (" + res.writtenPath + (writeWhy.empty() ? "" : ": " + writeWhy) + ")";
        if (res.error == updater_file::WriteError::TemplateNotForTarget)
            res.reason += std::string(" (") + res.templatePath + " is not a " +
                          targetTitle(r.target) + " program)";
    }
    return res;
}

}  // namespace updater_export
