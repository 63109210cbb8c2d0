// The update: start and stop on one button, the worker that drives the
// engine with the tool's rules, and the end of an update on the window.
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

#include <chrono>
#include <thread>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "face_enable.h"
#include "face_rules.h"
#include "face_run.h"
#include "font.h"
#include "gol.h"
#include "hid_device_control.h"
#include "log_html.h"
#include "text_ids.h"

void DfuFaceDlg::connectWorkers() {
    connect(this, &DfuFaceDlg::update_overed, this, &DfuFaceDlg::updateOvered,
            Qt::QueuedConnection);
    connect(this, &DfuFaceDlg::fun_run_overed, this, &DfuFaceDlg::funRunOvered,
            Qt::QueuedConnection);
    connect(this, &DfuFaceDlg::updated_device_used, this, &DfuFaceDlg::selectUsedDevice,
            Qt::QueuedConnection);
}

void DfuFaceDlg::selectUsedDevice(const QString& path) {
    // The worker's own list and the page's were made apart: match by path.
    const std::string p = path.toStdString();
    const auto& entries = usb_ctrl->list_ctrl.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path == p) {
            emit updated_device_selected(int(i));
            return;
        }
    }
}

bool DfuFaceDlg::workerBusy() const {
    return run_ && !run_->ended();
}

bool DfuFaceDlg::refuseWhileBusy() {
    if (!workerBusy())
        return false;
    logViewUpdate(gol.str(txt::DEVICE_OP_RUNNING_STR), QColor(200, 0, 0));
    return true;
}

void DfuFaceDlg::abandonWorker() {
    if (run_)
        run_->abandon();
}

void DfuFaceDlg::startOrStopClicked() {
    if (dfu_update_run) {
        stopUpdate();
        dfu_update_run = false;
    } else {
        printLogView(QString(), true);
        // A worker the page stopped waiting for still holds the device.
        if (refuseWhileBusy() || !checkStartAllow())
            return;
        dfu_update_run = true;
        dfu_update_status = 0;
        updateResultView();
    }
    updateStartButtonView();
    setFaceEnable(FACE_MODE_UPDATE, !dfu_update_run);
    if (dfu_update_run)
        startUpdate();
}

void DfuFaceDlg::startUpdate() {
    // Set before the worker runs, so that an early stop is not lost.
    update_thread_run = 1;
    run_ = FaceRun::update(*this, FaceRun::settingsOf(*this), *dfu_program);
    FaceRun::start(run_, "runUpdate");
}

void DfuFaceDlg::stopUpdate() {
    int running = 1;
    if (!update_thread_run.compare_exchange_strong(running, 2))
        return;
    printLogView(loghtml::composeLine(gol.str(txt::DFU_STOP_STR), QColor(200, 0, 0), false, 1, 0,
                                      log_number.fetch_add(1), 0));
    if (run_)
        run_->requestStop();
    // The window waits as long as a pending read or the restart wait may last.
    for (int i = 0; i < 100 && update_thread_run != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    update_thread_run = 0;
}

void DfuFaceDlg::postUpdateOvered(bool result) {
    result_number_ = log_number.fetch_add(1);
    emit update_overed(result);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DfuFaceDlg::updateOvered(bool result) {
    dfu_update_status = result ? 1 : -1;
    const int number = result_number_.exchange(-1);
    const QColor colour = result ? QColor(0, 200, 0) : QColor(200, 0, 0);
    printLogView(loghtml::composeLine(
        gol.str(result ? txt::DFU_UPDATE_SUCCESS_STR : txt::DFU_UPDATE_FAIL_STR), colour, false, 1,
        0, number >= 0 ? number : log_number.fetch_add(1), 0));
    if (dfu_update_run) {
        dfu_update_run = false;
        updateStartButtonView();
        setFaceEnable(FACE_MODE_UPDATE, true);
    }
    updateResultView();
}
