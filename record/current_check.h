// Whether a device already runs the image, told during its update: the
// versions it reported before DFU mode was entered (the run reads them first,
// EngineConfig::readVersionsFirst) and the area that the image check named.
// The command line's --skip-current and the production page stop such a run
// before anything is written and count the device as current.
#pragma once

#include "bytes.h"
#include "dfu_program.h"
#include "engine/engine_events.h"

class CurrentCheck {
public:
    explicit CurrentCheck(const DfuProgram& image) : image_(image) {}

    // One event of the run, on its worker. True at the image check's success
    // when the image's area already runs the image's version.
    bool take(const EngineEvent& e);

    // The version the device ran before the update: its image area's once the
    // image check named it (when read), else its app's; empty when unread.
    const Bytes& before() const;

private:
    const DfuProgram& image_;
    Bytes versions_[2];  // per area, as first read
    int area_ = -1;      // the image's area, once checked
};
