// How the running program was deployed.
#pragma once

#include <string>

namespace platform {

enum DeployForm : int {
    DEPLOY_DEV_RUN = 0,      // started from the build tree
    DEPLOY_SINGLE_FILE = 1,  // a lone program file
    DEPLOY_FOLDER = 2,       // a program folder, recognised by its marker file
};

// The form of the running program: a build tree is recognised by the build
// system's cache file beside or one level above the executable's folder, the
// folder form by `markerName` lying beside the executable.
DeployForm deployForm(const std::string& markerName);

// The same rule for a given executable folder (for callers that already know it).
DeployForm deployFormOf(const std::string& exeDir, const std::string& markerName);

}  // namespace platform
