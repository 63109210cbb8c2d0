// The device functions (read the versions, restart the device, enter and
// leave the forced-upgrade mode) and the export of a standalone updater,
// each on a worker of its own.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardItemModel>

#include <chrono>

#include "core_path.h"
#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "exe_path.h"
#include "face_enable.h"
#include "face_rules.h"
#include "face_run.h"
#include "face_settings.h"
#include "fun.h"
#include "gol.h"
#include "main_dlg.h"
#include "program_info.h"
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
    if (run_state_ == FaceRunState::Function)
        return;
    printLogView(QString(), true);
    clearResultView();
    if (refuseWhileBusy() || refuseForSettings(FaceOperation::DeviceFunction))
        return;
    function_cmd = GET_DEV_VERSION_FUN;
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
    if (run_state_ == FaceRunState::Function)
        return;
    printLogView(QString(), true);
    clearResultView();
    if (refuseWhileBusy() || refuseForSettings(FaceOperation::DeviceFunction) ||
        !checkDeviceSelect())
        return;
    function_cmd = code;
    startFunction();
}

void DfuFaceDlg::startFunction() {
    RunRequest request = settings_.runRequest();
    request.kind = RunRequest::Kind::Function;
    request.function = engineFunction(function_cmd);
    startDeviceRun(std::move(request), FaceRunState::Function);
}

void DfuFaceDlg::setFunRunEnable(int code, bool enable) {
    if (code == NOP_FUN)
        return;
    setFaceEnable(code, enable);
}

void DfuFaceDlg::outputDfuExeClicked() {
    if (run_state_ == FaceRunState::Function)
        return;
    // The title is the default file name and the proposed one: it must name
    // a file in the export folder, also when a settings file gave it.
    if (refuseWhileBusy())
        return;
    if (refuseForSettings(FaceOperation::Export) || !checkProgramAllow()) {
        clearResultView();
        return;
    }
    updater_export::Request request =
        settings_.exportRequest(gol.language->getModel(), exportFolder());
    if (settings_.out_exe_mode == 1) {
        const QString& title = settings_.out_exe_title;
        const QString proposed = output_dfu_dir.isEmpty() ? title : output_dfu_dir + '/' + title;
        const QString chosen = Fun::getSaveFileName(gol.str(txt::DFU_OUTPUT_EXE_STR), {"*"},
                                                    output_dfu_dir, proposed, this);
        if (chosen.isEmpty())
            return;  // cancelled: nothing logged, the page stays as it is
        output_dfu_dir = QFileInfo(chosen).absolutePath();
        request.customTarget = corePath(chosen);
    }
    clearResultView();
    request.image = imageBytes(*dfu_program);
    // The template the target list looked for; its absence is reported in
    // the window's language.
    request.templatePath = corePath(templatePathFor(request.target));
    // The log names the file in full: a bare title says nothing about where it went.
    output_exe_path = QFileInfo(qtPath(updater_export::withExecutableSuffix(
                                    request.customTarget, request.target)))
                          .absoluteFilePath();

    function_cmd = OUTPUT_DFU_FUN;
    appendLog(faceExportStartLines(*gol.language,
                                   QDir::toNativeSeparators(output_exe_path).toHtmlEscaped()));
    setProgressView(0);
    using Clock = std::chrono::steady_clock;
    struct Written {
        updater_export::Result result;
        QString path;
        int64_t elapsedMs = 0;
    };
    // The file manager is asked on the worker: its answer may take seconds.
    std::function<Written()> work = [request, show = showInFolder(), started = Clock::now()] {
        const updater_export::Result r = updater_export::exportUpdater(request);
        const QString path = QFileInfo(qtPath(r.writtenPath)).absoluteFilePath();
        if (r.ok)
            show(path);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return Written{r, path, int64_t(elapsed.count())};
    };
    // The reason is worded on the window thread, in the window's language.
    std::function<void(const Written&)> done =
        [this, target = request.target, settings = request.settings,
         imageSize = uint64_t(request.image.size())](const Written& w) {
            const QString reason = w.result.ok ? QString()
                                               : faceExportFailureText(*gol.language, w.result,
                                                                       target, settings, imageSize);
            exportEnded(w.result.ok, reason, w.path, w.elapsedMs);
        };
    startRun(
        [&](FaceRun::Post post) { return FaceRun::job(std::move(work), std::move(post), done); },
        FaceRunState::Function);
}

void DfuFaceDlg::exportEnded(bool ok, const QString& reason, const QString& writtenPath,
                             int64_t elapsedMs) {
    if (!ok) {
        const QString title = gol.str(txt::DFU_OUTPUT_EXE_STR);
        gol.main_dlg->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                        gol.str(txt::DFU_OUTPUT_EXE_FAIL_STR), reason);
    }
    appendLog(faceExportEndLines(*gol.language, ok, reason, elapsedMs, writtenPath));
    runEnded();
}

QString DfuFaceDlg::templatePathFor(updater_export::Target target) const {
    const QString beside =
        template_dir.isEmpty() ? qtPath(platform::executableDir()) : template_dir;
    return qtPath(
        updater_export::findTemplate(corePath(QDir::currentPath()), corePath(beside), target));
}

void DfuFaceDlg::refreshExportTargets() {
    auto* model = qobject_cast<QStandardItemModel*>(out_target_box->model());
    if (!model)
        return;
    QString currentWhy;
    for (int i = 0; i < out_target_box->count(); ++i) {
        const auto target = updater_export::Target(out_target_box->itemData(i).toInt());
        const QString path = templatePathFor(target);
        const bool present = QFileInfo(path).isFile();
        const QString why = present
                                ? QString()
                                : gol.str(txt::EXPORT_NO_TEMPLATE_STR)
                                      .arg(QString::fromLatin1(updater_export::targetTitle(target)),
                                           QDir::toNativeSeparators(path));
        QStandardItem* item = model->item(i);
        item->setEnabled(present);
        item->setToolTip(why);
        if (i == out_target_box->currentIndex())
            currentWhy = why;
    }
    // A stored choice whose template is missing stays shown, and says why.
    out_target_box->setToolTip(currentWhy);
}

QString DfuFaceDlg::exportFolder() const {
    const int mode = self_mode >= 0 ? self_mode : Fun::checkSelfMode();
    const bool package =
        package_installed >= 0 ? package_installed != 0 : Fun::installedByPackage();
    const QString dir =
        program_dir.isEmpty() ? qtPath(platform::executableDir()) : program_dir;
    return defaultExportFolder(mode, package, dir, QDir::currentPath());
}

std::function<void(const QString&)> DfuFaceDlg::showInFolder() const {
    if (show_in_folder)
        return show_in_folder;
    return [](const QString& path) {
        if (QFileInfo::exists(path))
            Fun::explorerViewFile(path);
        else if (QFileInfo(path).absoluteDir().exists())
            Fun::openRun(QFileInfo(path).absolutePath());  // the file went: its folder
    };
}

void DfuFaceDlg::openExportFolder(const QString& writtenPath) {
    showInFolder()(writtenPath);
}
