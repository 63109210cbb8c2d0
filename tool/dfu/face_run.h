// One device operation of the DFU page on its own worker thread: its own
// device list and open interface, its own engine and a copy of the image,
// so that a worker the page stopped waiting for can never touch what a
// later operation uses. The thread and the run end together.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dfu_program.h"
#include "engine/update_engine.h"
#include "face_log_writer.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"
#include "updater_export.h"

class DfuFaceDlg;

class FaceRun {
public:
    // What the worker needs of the page, copied on the window thread.
    struct Settings {
        uint16_t vid = 0;
        uint16_t pid = 0;
        std::string filter;
        EngineConfig engine;
    };

    // The page's current values, on the window thread.
    static Settings settingsOf(const DfuFaceDlg& page);

    // An update of `image`.
    static std::shared_ptr<FaceRun> update(DfuFaceDlg& page, const Settings& s,
                                           const DfuProgram& image);
    // A device function.
    static std::shared_ptr<FaceRun> function(DfuFaceDlg& page, const Settings& s,
                                             UpdateEngine::Function f);

    // An export of a standalone updater; `shownPath` is the target as logged.
    static std::shared_ptr<FaceRun> exportUpdater(DfuFaceDlg& page,
                                                  const updater_export::Request& request,
                                                  const std::string& shownPath);

    // Starts the worker thread, named after the page's operation. The thread
    // keeps the run alive until it ends; it does not keep the program alive.
    static void start(const std::shared_ptr<FaceRun>& run, const char* threadName);

    bool ended() const { return ended_.load(); }
    // The page's stop: seen between steps and after every transfer report.
    void requestStop() { engine_.requestStop(); }
    // The page is closing: once this returns nothing more is sent or logged.
    void abandon() { engine_.requestAbandon(); }
    // The run's result, once it ended.
    bool succeeded() const { return succeeded_.load(); }

private:
    enum class Kind { Update, Function, Export };

    FaceRun(DfuFaceDlg& page, const Settings& s, Kind kind);
    void body();
    bool runExport();

    DfuFaceDlg& page_;
    HidDeviceControl control_;
    HidDfuTransport transport_;
    FaceLogWriter writer_;
    UpdateEngine engine_;
    Kind kind_;
    DfuProgram image_;
    updater_export::Request export_request_;
    std::string export_shown_;
    UpdateEngine::Function function_ = UpdateEngine::Function::ReadVersions;
    std::atomic<bool> ended_{false};
    std::atomic<bool> succeeded_{false};
};
