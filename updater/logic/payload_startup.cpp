#include "payload_startup.h"

#include "texts.h"

bool readUpdaterPayload(const std::string& exePath, updater_file::Loaded& out) {
    // The language is not known before the payload is read.
    setLanguage(0);
    if (!updater_file::loadPayload(exePath, out))
        return false;
    setLanguage(int(out.settings.language));
    return true;
}
