#include "device_access.h"

namespace platform {

// The udev rule tags the hidraw nodes of the device for the seat's user; its
// path is set by the build, which installs the rule there.
const char* deviceAccessRuleFile() {
    return KELTODFU_UDEV_RULE_FILE;
}

}  // namespace platform
