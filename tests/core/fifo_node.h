// A named pipe in the file system, for tests of what must not be opened.
#pragma once

#include <string>

// Windows pipes live in their own namespace, never among the files.
bool fileSystemHasFifos();
bool makeFifoNode(const std::string& path);
