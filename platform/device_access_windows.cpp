#include "device_access.h"

namespace platform {

// Windows gives every user of the session access to HID interfaces.
const char* deviceAccessRuleFile() {
    return "";
}

}  // namespace platform
