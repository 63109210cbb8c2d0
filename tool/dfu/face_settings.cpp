/*
 * Moves the DFU page's settings between the settings store and a FaceSettings value, and turns
 * them into the requests a device run and an export take. load() and store() use the same keys;
 * the export target travels as its name through targetName() and parseTarget(). runRequest() and
 * exportRequest() pass stored numbers on without range checks, except where usbIdForTransport()
 * and usableBuffSize() adjust them. issuesFor() is where out-of-range values are found, for each
 * operation.
 */
#include "face_settings.h"

#include <QDir>

#include "core_path.h"
#include "config_keys.h"
#include "deploy_form.h"
#include "face_config.h"
#include "face_rules.h"

FaceSettings FaceSettings::load(const FaceConfig& c) {
    FaceSettings s;
    // Each fallback equals the struct's member initializer, so a missing key leaves the field at
    // the page's default.
    s.usb_vid = c.getIntCfg(cfg::USB_VID).value_or(0);
    s.usb_pid = c.getIntCfg(cfg::USB_PID).value_or(0);
    s.usb_filter = c.getStrCfg(cfg::USB_FILTER).value_or(QString());
    s.usb_device = c.getStrCfg(cfg::USB_DEV).value_or(QString());
    s.program_path = c.getStrCfg(cfg::DFU_FILE_PATH).value_or(QString());
    s.device_buff_size = c.getIntCfg(cfg::DFU_BUUF_SIZE).value_or(256);
    s.trans_wait = c.getIntCfg(cfg::DFU_TRANS_WAIT).value_or(0);
    s.dld_completed_mode = c.getIntCfg(cfg::DFU_COMPLETES_MODE).value_or(0);
    s.out_exe_mode = c.getIntCfg(cfg::DFU_EXE_OUT_MODE).value_or(0);
    s.out_exe_title =
        c.getStrCfg(cfg::DFU_OUT_EXE_TITLE).value_or(QString::fromLatin1(DEFAULT_OUT_EXE_TITLE));
    // s already holds hostTarget() from its initializer; parseTarget gets the stored name and that
    // field to write into.
    updater_export::parseTarget(
        c.getStrCfg(cfg::DFU_OUT_EXE_TARGET).value_or(QString()).toStdString(), s.out_exe_target);
    return s;
}

void FaceSettings::store(FaceConfig& c) const {
    c.setIntCfg(cfg::USB_VID, usb_vid);
    c.setIntCfg(cfg::USB_PID, usb_pid);
    c.setStrCfg(cfg::USB_FILTER, usb_filter);
    c.setStrCfg(cfg::USB_DEV, usb_device);
    c.setStrCfg(cfg::DFU_FILE_PATH, program_path);
    c.setIntCfg(cfg::DFU_BUUF_SIZE, device_buff_size);
    c.setIntCfg(cfg::DFU_TRANS_WAIT, trans_wait);
    c.setIntCfg(cfg::DFU_COMPLETES_MODE, dld_completed_mode);
    c.setIntCfg(cfg::DFU_EXE_OUT_MODE, out_exe_mode);
    c.setStrCfg(cfg::DFU_OUT_EXE_TITLE, out_exe_title);
    c.setStrCfg(cfg::DFU_OUT_EXE_TARGET,
                QString::fromLatin1(updater_export::targetName(out_exe_target)));
}

RunRequest FaceSettings::runRequest() const {
    RunRequest r;
    r.vid = usbIdForTransport(usb_vid);
    r.pid = usbIdForTransport(usb_pid);
    r.filter = usb_filter.toStdString();
    r.policy = EnginePolicy::tool();
    // A stored size of 0 or below becomes the entry the selector shows, 128; a positive one such
    // as 300 passes as it is.
    r.config.sectorSize = usableBuffSize(device_buff_size);
    r.config.transferIntervalMs = trans_wait;
    // Only mode 1 leaves DFU mode; 0 or any other stored number restarts the device.
    r.config.leaveDfuWhenDone = dld_completed_mode == 1;
    r.config.preferredName = usb_device.toStdString();
    // The run lists anew; its selected entry is the remembered device.
    r.config.selectedIndex = -1;
    return r;
}

QString defaultExportFolder(int selfMode, bool packageInstalled, const QString& programDir,
                            const QString& workDir) {
    // Example: programDir "a/tool/bin" gives the absolute form of "a/tool"; cleanPath removes the
    // ".." segment.
    if (selfMode == platform::DEPLOY_FOLDER && !packageInstalled && !programDir.isEmpty())
        return QDir::cleanPath(QDir(programDir).absoluteFilePath(QStringLiteral("..")));
    // A relative workDir is resolved against the process's current folder.
    return QDir::cleanPath(QDir(workDir).absolutePath());
}

updater_export::Request FaceSettings::exportRequest(int language,
                                                    const QString& defaultFolder) const {
    updater_export::Request r;
    r.title = out_exe_title.toStdString();
    r.settings.usb_vid = usb_vid;
    r.settings.usb_pid = usb_pid;
    r.settings.language = language;
    r.settings.device_buff_size = device_buff_size;
    r.settings.trans_wait = trans_wait;
    r.settings.usb_filter = usb_filter.toStdString();
    // The folder is named in full: the export's own rule ("one folder up")
    // counts from the working folder.
    if (out_exe_mode != 1 && !defaultFolder.isEmpty())
        r.customTarget = corePath(QDir(defaultFolder).filePath(out_exe_title));
    r.target = out_exe_target;
    return r;
}

std::vector<FaceSettingIssue> FaceSettings::issuesFor(FaceOperation op) const {
    using Kind = FaceSettingIssue::Kind;
    std::vector<FaceSettingIssue> issues;
    // Records a value outside [lower, upper]: usb_vid 70000 gives {UsbVid, 70000, 0, 65535}.
    auto number = [&issues](Kind kind, int value, int lower, int upper) {
        if (value < lower || value > upper)
            issues.push_back({kind, value, lower, upper, QString()});
    };
    // Every operation lists devices by the identifiers; an export writes them too.
    number(Kind::UsbVid, usb_vid, USB_ID_FIELD.lower, USB_ID_FIELD.upper);
    number(Kind::UsbPid, usb_pid, USB_ID_FIELD.lower, USB_ID_FIELD.upper);
    if (op == FaceOperation::DeviceFunction)
        return issues;  // no transfer: the buffer and the interval are not used
    // Only the range is checked: 300 passes though it is no selector entry, while 100 gives
    // {BuffSize, 100, 128, 1024}.
    number(Kind::BuffSize, device_buff_size, BUFF_SIZE_MIN, BUFF_SIZE_MAX);
    number(Kind::TransWait, trans_wait, TRANS_WAIT_FIELD.lower, TRANS_WAIT_FIELD.upper);
    // An update writes no file, so only an export checks the title.
    if (op == FaceOperation::Export && !titleIsFileName(out_exe_title))
        issues.push_back({Kind::ExportTitle, 0, 0, 0, out_exe_title});
    return issues;
}
