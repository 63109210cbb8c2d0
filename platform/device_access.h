// The system file that grants the logged-in user access to the device
// interfaces, so that a refused open can say what gives that access.
#pragma once

namespace platform {

// Full path of the access rule that the installed package ships; empty on a
// system where opening an interface needs no such rule.
const char* deviceAccessRuleFile();

}  // namespace platform
