// Entry points of the keltodfu subcommands; each takes the words after its
// name and returns the process exit code.
#pragma once

#include <string>
#include <vector>

int runImageCommand(const std::vector<std::string>& args);
