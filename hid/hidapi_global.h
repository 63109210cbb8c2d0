// hidapi keeps process-wide state that its calls change without a lock: the
// error text of the last enumeration or open (freed and replaced by every
// such call) and its one-time set-up. Every call that touches it holds this
// mutex, so that the station's workers never enumerate or open at once.
#pragma once

#include <mutex>

std::mutex& hidapiGlobalMutex();
