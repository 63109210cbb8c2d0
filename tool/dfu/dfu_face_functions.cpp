// The device functions: read the versions, restart the device, enter and
// leave the forced-upgrade mode, each on a worker of its own.
#include <QFileInfo>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "face_enable.h"
#include "face_rules.h"
#include "face_run.h"
#include "fun.h"
#include "gol.h"
#include "text_ids.h"

namespace {

UpdateEngine::Function engineFunction(int code) {
    switch (code) {
        case RESTART_DEVICE_FUN:
            return UpdateEngine::Function::Restart;
        case IN_BOOT_MODE:
            return UpdateEngine::Function::BootEnter;
        case OUT_BOOT_MODE:
            return UpdateEngine::Function::BootLeave;
        default:
            return UpdateEngine::Function::ReadVersions;
    }
}

}  // namespace

void DfuFaceDlg::startGetVersionClicked() {
    // The running function's own button stays enabled; pressing it starts nothing.
    if (fun_running)
        return;
    printLogView(QString(), true);
    if (refuseWhileBusy())
        return;
    function_cmd = GET_DEV_VERSION_FUN;
    setFunRunEnable(function_cmd, false);
    startFunction();
}

void DfuFaceDlg::restartDeviceClicked() {
    setStartFun(RESTART_DEVICE_FUN);
}

void DfuFaceDlg::inBootButtonClicked() {
    setStartFun(IN_BOOT_MODE);
}

void DfuFaceDlg::outBootButtonClicked() {
    setStartFun(OUT_BOOT_MODE);
}

void DfuFaceDlg::setStartFun(int code) {
    if (fun_running)
        return;
    printLogView(QString(), true);
    if (refuseWhileBusy() || !checkDeviceSelect())
        return;
    function_cmd = code;
    setFunRunEnable(function_cmd, false);
    startFunction();
}

void DfuFaceDlg::startFunction() {
    fun_running = true;
    run_ = FaceRun::function(*this, FaceRun::settingsOf(*this), engineFunction(function_cmd));
    FaceRun::start(run_, "runFunction");
}

void DfuFaceDlg::setFunRunEnable(int code, bool enable) {
    if (code == NOP_FUN)
        return;
    setFaceEnable(code, enable);
}

void DfuFaceDlg::funRunOvered() {
    fun_running = false;
    setFunRunEnable(function_cmd, true);
}

void DfuFaceDlg::outputDfuExeClicked() {
    if (fun_running)
        return;
    if (refuseWhileBusy() || !checkProgramAllow())
        return;
    updater_export::Request request;
    if (out_exe_mode == 1) {
        const QString proposed =
            output_dfu_dir.isEmpty() ? out_exe_title : output_dfu_dir + '/' + out_exe_title;
        const QString chosen = Fun::getSaveFileName(gol.str(txt::DFU_OUTPUT_EXE_STR), {"*"},
                                                    output_dfu_dir, proposed, this);
        if (chosen.isEmpty())
            return;  // cancelled: nothing logged, the page stays as it is
        output_dfu_dir = QFileInfo(chosen).absolutePath();
        request.customTarget = chosen.toStdString();
    }
    request.title = out_exe_title.toStdString();
    request.settings.usb_vid = usb_vid;
    request.settings.usb_pid = usb_pid;
    request.settings.language = gol.language->getModel();
    request.settings.device_buff_size = device_buff_size;
    request.settings.trans_wait = trans_wait;
    request.settings.usb_filter = usb_filter.toStdString();
    request.image = dfu_program->file_datas;
    request.programFolder = Fun::checkSelfMode() == 2;
    const std::string target = request.customTarget.empty() ? request.title : request.customTarget;
    output_exe_path = QString::fromStdString(updater_export::withExecutableSuffix(target));

    function_cmd = OUTPUT_DFU_FUN;
    setFunRunEnable(function_cmd, false);
    fun_running = true;
    run_ = FaceRun::exportUpdater(*this, request, output_exe_path.toStdString());
    FaceRun::start(run_, "runFunction");
}
