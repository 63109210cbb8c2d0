#include "hidraw_descriptor.h"

namespace platform {

// Windows has no hidraw nodes: a collection interface says "col" in its path.
bool readHidrawDescriptor(const std::string&, std::vector<unsigned char>&) {
    return false;
}

}  // namespace platform
