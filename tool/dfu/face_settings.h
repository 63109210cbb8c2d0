// The DFU page's settings as one value: loaded from and stored into the
// settings store, and turned into what a device run and an export take.
#pragma once

#include <QString>

#include <vector>

#include "device_run.h"
#include "updater_export.h"

class FaceConfig;

// What the page is about to run with its settings.
enum class FaceOperation { Update, DeviceFunction, Export };

// A value the page's fields would never have let through: stored values come
// from settings and configuration files, which check no ranges.
struct FaceSettingIssue {
    enum class Kind { UsbVid, UsbPid, BuffSize, TransWait, ExportTitle };
    Kind kind;
    int value = 0;  // the stored number (not for ExportTitle)
    int lower = 0;  // the field's bounds (not for ExportTitle)
    int upper = 0;
    QString title;  // ExportTitle: the stored title
};

// The folder an export under the default name goes to. A program folder the
// user unpacked keeps its exports beside it, in the folder that holds it,
// wherever the tool was started from (the menu starts it in the home folder);
// a development run, a single program file and the system package's folder
// (not the user's to write into) export into the working folder.
QString defaultExportFolder(int selfMode, bool packageInstalled, const QString& programDir,
                            const QString& workDir);

struct FaceSettings {
    int usb_vid = 0;
    int usb_pid = 0;
    QString usb_filter;
    QString usb_device;    // the remembered device, by name
    QString program_path;  // the image file, relative to the working folder where it can be
    int device_buff_size = 256;
    int trans_wait = 0;
    int dld_completed_mode = 0;  // 0 restart the device when done, 1 leave DFU mode
    int out_exe_mode = 0;        // 0 export under the title, 1 ask for the file
    QString out_exe_title = QStringLiteral("KELTODfu");
    // The system the exported updater runs on; this one unless chosen.
    updater_export::Target out_exe_target = updater_export::hostTarget();

    // Every value from the store, with the page's defaults for missing ones.
    static FaceSettings load(const FaceConfig& store);
    // Every value into the store.
    void store(FaceConfig& store) const;

    // A run with the tool's rules: identifiers, filter and engine settings;
    // the caller adds the image or the function.
    RunRequest runRequest() const;
    // An export of these settings; an export under the default name writes
    // the title into `defaultFolder`. The caller adds the image and, for a
    // custom output, the chosen file.
    updater_export::Request exportRequest(int language, const QString& defaultFolder) const;

    // The values `op` uses that lie outside what the page lets the user set,
    // in the order of the page's fields; empty when it may run.
    std::vector<FaceSettingIssue> issuesFor(FaceOperation op) const;
};
