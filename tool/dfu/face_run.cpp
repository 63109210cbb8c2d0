#include "face_run.h"

#include <QThread>

#include "dfu_face_dlg.h"
#include "face_rules.h"
#include "gol.h"
#include "main_dlg.h"
#include "text_ids.h"

#include <QMessageBox>

FaceRun::FaceRun(DfuFaceDlg& page, const Settings& s, Kind kind)
    : page_(page),
      control_(s.vid, s.pid, s.filter),
      transport_(control_),
      writer_(page, kind == Kind::Update),
      engine_(transport_, writer_, EnginePolicy::tool(), s.engine),
      kind_(kind) {
    if (kind != Kind::Export)
        control_.list_ctrl.findDevice();
    // Between two open rounds the page's list is rebuilt for the user to
    // see, and this run's own list anew; a stopped run waits for neither.
    engine_.relist = [this] {
        if (engine_.stopRequested())
            return;
        page_.refindDevice();
        control_.list_ctrl.findDevice();
    };
}

std::shared_ptr<FaceRun> FaceRun::update(DfuFaceDlg& page, const Settings& s,
                                         const DfuProgram& image) {
    std::shared_ptr<FaceRun> run(new FaceRun(page, s, Kind::Update));
    run->image_ = image;
    return run;
}

std::shared_ptr<FaceRun> FaceRun::function(DfuFaceDlg& page, const Settings& s,
                                           UpdateEngine::Function f) {
    std::shared_ptr<FaceRun> run(new FaceRun(page, s, Kind::Function));
    run->function_ = f;
    return run;
}

FaceRun::Settings FaceRun::settingsOf(const DfuFaceDlg& page) {
    FaceRun::Settings s;
    s.vid = usbIdForTransport(page.usb_vid);
    s.pid = usbIdForTransport(page.usb_pid);
    s.filter = page.usb_filter.toStdString();
    s.engine.sectorSize = usableBuffSize(page.device_buff_size);
    s.engine.transferIntervalMs = page.trans_wait;
    s.engine.leaveDfuWhenDone = page.dld_completed_mode == 1;
    s.engine.preferredName = page.usb_device.toStdString();
    // The worker lists anew; its selected entry is the remembered device.
    s.engine.selectedIndex = -1;
    return s;
}

std::shared_ptr<FaceRun> FaceRun::exportUpdater(DfuFaceDlg& page,
                                                const updater_export::Request& request,
                                                const std::string& shownPath) {
    std::shared_ptr<FaceRun> run(new FaceRun(page, Settings{}, Kind::Export));
    run->export_request_ = request;
    run->export_shown_ = shownPath;
    return run;
}

void FaceRun::start(const std::shared_ptr<FaceRun>& run, const char* threadName) {
    QThread* worker = QThread::create([run] { run->body(); });
    worker->setObjectName(QString::fromLatin1(threadName));  // also the system's thread name
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool FaceRun::runExport() {
    page_.setStartTime(false);
    const QString title = gol.str(txt::DFU_OUTPUT_EXE_STR);
    page_.logViewUpdate(title, QColor(0, 0, 255), false, true, 1);
    page_.logViewUpdate(QString::fromStdString(export_shown_).toHtmlEscaped(), QColor(0, 0, 0),
                        false, false, 2);
    const updater_export::Result r = updater_export::exportUpdater(export_request_);
    if (r.ok) {
        Fun::explorerViewFile(QString::fromStdString(r.writtenPath));
        page_.logViewUpdate(gol.str(txt::SUCCESS_STR), QColor(0, 200, 0), false, false, 2, 1);
    } else {
        gol.main_dlg->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                        gol.str(txt::DFU_OUTPUT_EXE_FAIL_STR));
        page_.logViewUpdate(gol.str(txt::DFU_OUTPUT_EXE_FAIL_STR), QColor(200, 0, 0), false, false,
                            2, 1);
        page_.logViewUpdate(QString::fromStdString(r.reason).toHtmlEscaped(), QColor(100, 100, 100),
                            false, false, 3);
    }
    emit page_.fun_run_overed();
    return r.ok;
}

void FaceRun::body() {
    if (kind_ == Kind::Export) {
        succeeded_ = runExport();
    } else if (kind_ == Kind::Update) {
        succeeded_ = engine_.runUpdate(image_);
        // A stop was requested: tell the waiting window that the worker ended.
        if (page_.update_thread_run != 1)
            page_.update_thread_run = 3;
    } else {
        succeeded_ = engine_.runFunction(function_);
    }
    ended_ = true;
}
