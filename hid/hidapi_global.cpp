/*
 * One mutex, built on the first call, whatever the order of static initialisation.
 */
#include "hidapi_global.h"

std::mutex& hidapiGlobalMutex() {
    static std::mutex m;
    return m;
}
