#include "hid_enumeration_guard.h"

namespace platform {

// Windows' hidapi reads no udev attributes.
void guardHidEnumeration() {}

}  // namespace platform
