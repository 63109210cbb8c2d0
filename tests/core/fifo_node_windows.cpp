/*
 * Reports that no pipe can be made, so the tests skip their pipe cases.
 */
#include "fifo_node.h"

bool fileSystemHasFifos() {
    return false;
}

bool makeFifoNode(const std::string&) {
    return false;
}
