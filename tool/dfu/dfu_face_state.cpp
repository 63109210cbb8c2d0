// Enabling of the controls while an operation runs, and configuration files.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dfu_face_dlg.h"
#include "face_enable.h"
#include "gol.h"

// Only the control groups that faceControlSwitched names for this mode change; all others keep
// their state. Each FaceControl group maps to its widgets in the switch below, so a new group must
// be added to ALL_FACE_CONTROLS and to this switch, or it is never toggled.
void DfuFaceDlg::setFaceEnable(int mode, bool enable) {
    auto widgetsOf = [this](FaceControl control) -> std::vector<QWidget*> {
        switch (control) {
            case FaceControl::IdAndFilterFields:
                return {usb_vid_edit, usb_pid_edit, usb_filter_edit};
            case FaceControl::DeviceSelector:
                return {device_box};
            case FaceControl::TransferSettings:
                return {buff_size_box, trans_wait_edit, load_program_bt, restart_radio,
                        exit_dld_radio};
            case FaceControl::ExportSettings:
                return {out_mode_check, out_title_edit};
            case FaceControl::GetVersionButton:
                return {get_version_bt};
            case FaceControl::ExportButton:
                return {output_exe_bt};
            case FaceControl::RestartButton:
                return {restart_device_bt};
            case FaceControl::StartButton:
                return {start_update_bt};
            case FaceControl::InBootButton:
                return {in_boot_bt};
            case FaceControl::OutBootButton:
                return {out_boot_bt};
        }
        return {};
    };
    for (FaceControl control : ALL_FACE_CONTROLS) {
        if (!faceControlSwitched(control, mode))
            continue;
        for (QWidget* w : widgetsOf(control))
            w->setEnabled(enable);
    }
}

// Returns -1 and leaves the page as it is when the configuration cannot be loaded; on success the
// page data is rebuilt before the view shows it, and 1 returns.
int DfuFaceDlg::openFromConfigFile(const QString& path) {
    if (!gol.face_cfg->loadConfig(path))
        return -1;
    initData();
    resetFaceConfigView();
    return 1;
}

// Only the shared configuration object is asked to save, and its own success flag is returned.
bool DfuFaceDlg::saveToConfigFile(const QString& path) {
    return gol.face_cfg->saveConfig(path);
}
