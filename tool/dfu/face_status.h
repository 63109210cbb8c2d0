// What the window's status line says about the DFU page: while a device run
// goes, the device, the port it is plugged in at and the step (with the
// download's percent); while an export runs, the file it writes; otherwise
// that the page is ready. Fed from the same run events as the log; no widget.
#pragma once

#include <QString>

#include <cstdint>

#include "engine/engine_events.h"

class LanguageControl;

class FaceStatus {
public:
    // A device run begins; `device` is the selected name until the run's
    // open step names the interface it used.
    void beginDeviceRun(const QString& device);
    // An export begins to write `file`.
    void beginExport(const QString& file);
    // One event of the device run.
    void follow(const EngineEvent& e);
    // Nothing runs any more.
    void end();

    bool running() const { return kind_ != Kind::Idle; }
    // The line in the language of `texts`, plain text.
    QString text(const LanguageControl& texts) const;

    // Device names longer than this are cut, so that the step stays in view.
    static constexpr int MAX_DEVICE_CHARS = 40;

private:
    enum class Kind { Idle, DeviceRun, Export };
    Kind kind_ = Kind::Idle;
    QString device_;
    QString port_;
    QString file_;
    EngineStep step_ = EngineStep::Open;
    uint8_t area_ = 0;
    int download_percent_ = -1;  // during the download, once bytes were acknowledged
};
