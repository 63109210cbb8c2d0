#include "updater_export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "exe_path.h"
#include "file_path.h"

namespace updater_export {

namespace fs = std::filesystem;

std::string templateRelativePath() {
    return std::string("res/file/KELTODfu") + platform::executableSuffix();
}

std::string findTemplate(const std::string& workDir, const std::string& programDir) {
    const std::string rel = templateRelativePath();
    std::error_code ec;
    const fs::path inWork = filePath(workDir) / filePath(rel);
    if (!workDir.empty() && fs::exists(inWork, ec))
        return filePathText(inWork);
    return filePathText(filePath(programDir) / filePath(rel));
}

std::string findTemplate() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return findTemplate(ec ? std::string() : filePathText(cwd), platform::executableDir());
}

std::string withExecutableSuffix(const std::string& chosen) {
    const std::string suffix = platform::executableSuffix();
    if (suffix.empty())
        return chosen;
    std::string ext = filePathText(filePath(chosen).extension());
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    return lower(ext) == lower(suffix) ? chosen : chosen + suffix;
}

namespace {

// Both name one existing file (links and other spellings included).
bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    return std::filesystem::equivalent(filePath(a), filePath(b), ec) && !ec;
}

}  // namespace

Result exportUpdater(const Request& r) {
    Result res;
    const bool defaultName = r.customTarget.empty();
    res.shownPath = withExecutableSuffix(defaultName ? r.title : r.customTarget);
    res.writtenPath = defaultName && r.programFolder ? "../" + res.shownPath : res.shownPath;
    res.templatePath = r.templatePath.empty() ? findTemplate() : r.templatePath;
    // A title or a name that happens to name an input never replaces it.
    if (sameFile(res.writtenPath, res.templatePath) || sameFile(res.writtenPath, r.imagePath))
        res.error = updater_file::WriteError::TargetIsAnInput;
    else
        res.error = updater_file::outputDfuExe(res.templatePath, res.writtenPath, r.title, r.image,
                                               r.settings);
    res.ok = res.error == updater_file::WriteError::None;
    if (!res.ok) {
        res.reason = updater_file::writeErrorText(res.error);
        if (res.error == updater_file::WriteError::TemplateUnreadable)
            res.reason += " (" + res.templatePath + ")";
    }
    return res;
}

}  // namespace updater_export
