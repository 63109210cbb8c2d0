// Entry points of the keltodfu subcommands; each takes the words after its
// name and returns the process exit code.
#pragma once

#include <string>
#include <vector>

int runImageCommand(const std::vector<std::string>& args);
int runExportCommand(const std::vector<std::string>& args);
int runListCommand(const std::vector<std::string>& args);
int runUpdateCommand(const std::vector<std::string>& args);
// versions, restart and boot.
int runDeviceFunctionCommand(const std::string& name, const std::vector<std::string>& args);
