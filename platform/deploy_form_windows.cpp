/*
 * Decides the deployment form from files near the executable's folder. A build cache wins over the
 * marker file, and an unknown folder counts as a single file.
 */
#include <windows.h>

#include "deploy_form.h"
#include "exe_path.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

bool exists(const std::string& path) {
    return GetFileAttributesW(wideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

DeployForm deployFormOf(const std::string& exeDir, const std::string& markerName) {
    // executableDir() is empty when the path cannot be found, so there is nothing to probe.
    if (exeDir.empty())
        return DEPLOY_SINGLE_FILE;
    // Programs of a build tree lie in <build>\bin or directly in <build>.
    if (exists(exeDir + "\\CMakeCache.txt") || exists(exeDir + "\\..\\CMakeCache.txt"))
        return DEPLOY_DEV_RUN;
    if (!markerName.empty() && exists(exeDir + "\\" + markerName))
        return DEPLOY_FOLDER;
    return DEPLOY_SINGLE_FILE;
}

DeployForm deployForm(const std::string& markerName) {
    return deployFormOf(executableDir(), markerName);
}

}  // namespace platform
