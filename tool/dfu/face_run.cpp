#include "face_run.h"

#include <QThread>

#include "dfu_face_dlg.h"
#include "face_rules.h"

FaceRun::FaceRun(DfuFaceDlg& page, const Settings& s, bool update)
    : page_(page),
      control_(s.vid, s.pid, s.filter),
      transport_(control_),
      writer_(page, update),
      engine_(transport_, writer_, EnginePolicy::tool(), s.engine),
      update_(update) {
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
    std::shared_ptr<FaceRun> run(new FaceRun(page, s, true));
    run->image_ = image;
    return run;
}

std::shared_ptr<FaceRun> FaceRun::function(DfuFaceDlg& page, const Settings& s,
                                           UpdateEngine::Function f) {
    std::shared_ptr<FaceRun> run(new FaceRun(page, s, false));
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

void FaceRun::start(const std::shared_ptr<FaceRun>& run, const char* threadName) {
    QThread* worker = QThread::create([run] { run->body(); });
    worker->setObjectName(QString::fromLatin1(threadName));  // also the system's thread name
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void FaceRun::body() {
    if (update_) {
        succeeded_ = engine_.runUpdate(image_);
        // A stop was requested: tell the waiting window that the worker ended.
        if (page_.update_thread_run != 1)
            page_.update_thread_run = 3;
    } else {
        succeeded_ = engine_.runFunction(function_);
    }
    ended_ = true;
}
