// The device functions: read the versions, restart the device, enter and
// leave the forced-upgrade mode, each on a worker of its own.
#include "dfu_face_dlg.h"
#include "face_enable.h"
#include "face_rules.h"
#include "face_run.h"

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
    // The export of a standalone updater runs on this runner too; it is added
    // with the updater template.
}
