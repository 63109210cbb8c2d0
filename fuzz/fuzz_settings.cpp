// Settings file loader on arbitrary bytes.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "face_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t ints = FaceConfig::intTable().size();
    const size_t strs = FaceConfig::strTable().size();
    FaceConfig::loadConfigData(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    // A file can change values, never the set of settings.
    if (FaceConfig::intTable().size() != ints || FaceConfig::strTable().size() != strs)
        __builtin_trap();
    FaceConfig::resetDefaults();
    return 0;
}
