// The firmware image: loading from the button or silently, reloading, the
// path field and information list, and the check before an update or export.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

#include "core_path.h"
#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "font.h"
#include "gol.h"
#include "main_dlg.h"
#include "program_info.h"
#include "text_ids.h"

namespace {

// Red for the refusal and failure lines this file writes to the log view.
const QColor kRed(200, 0, 0);

// The image holder refuses folders, pipes, devices and oversized files
// before reading anything; a refused load leaves it empty.
bool loadFile(DfuProgram& program, const QString& absolute) {
    // The absolute Qt path goes through corePath before the image holder sees it, and the holder's
    // own success flag is returned.
    return program.loadProgramFile(corePath(absolute));
}

}  // namespace

bool DfuFaceDlg::loadProgramFile(const QString& path, bool message) {
    if (!dfu_program)
        return false;
    // An empty path loads nothing and leaves the settings untouched: the information list is
    // rebuilt from whatever the holder still has, and false returns.
    if (path.isEmpty()) {
        rebuildProgramInfo();
        return false;
    }
    // The path is resolved against the working folder first, so the same absolute path is loaded
    // and then made relative below; e.g. fw.bin picked while working in /home/u/work loads
    // /home/u/work/fw.bin and is stored back as fw.bin.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const bool ok = loadFile(*dfu_program, absolute);
    // Relative to the working folder; QDir gives the absolute path where no
    // relative form exists.
    settings_.program_path = ok ? QDir::current().relativeFilePath(absolute) : QString();
    // A failed load clears the stored path, and the settings are saved either way, so they never
    // keep the path of a file that just failed to load.
    storeSettings();
    // The view is refreshed only after the path is stored, because showProgramView reads
    // settings_.program_path.
    showProgramView();

    // A message box appears only for a load that asks for one and only while the main window
    // exists; loads with message false stay silent whatever the outcome.
    if (message && gol.main_dlg) {
        const QString title = gol.str(txt::DFU_LOAD_PROGRAM_STR);
        if (ok)
            gol.main_dlg->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::NoIcon,
                                            gol.str(txt::LOAD_SUCCESS_STR));
        else
            gol.main_dlg->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                            gol.str(txt::LOAD_FAIL_STR),
                                            gol.str(txt::DFU_PROGRAM_FILE_ERR_STR));
    }
    return ok;
}

// The image is read again from the path the holder itself recorded, not from the settings, and the
// stored path is left as it is whether the read succeeds or not.
bool DfuFaceDlg::reloadProgramFile() {
    if (!dfu_program)
        return false;
    const QString absolute = qtPath(imageFilePath(*dfu_program));
    const bool ok = loadFile(*dfu_program, absolute);
    showProgramView();
    return ok;
}

void DfuFaceDlg::loadProgramClicked() {
    // The dialog opens in the folder of the stored image if there is one, otherwise in the folder
    // of the last pick.
    QString start = load_file_dir;
    if (!settings_.program_path.isEmpty())
        start = QFileInfo(settings_.program_path).absolutePath();
    const QString file = Fun::getOpenFileNameFiltered(gol.str(txt::DFU_LOAD_PROGRAM_STR),
                                                      imageFileFilters(*gol.language), start, this);
    // A cancelled dialog returns an empty name and changes nothing.
    if (file.isEmpty())
        return;
    // The folder is remembered even when the load that follows fails.
    load_file_dir = QFileInfo(file).absolutePath();
    loadProgramFile(file, true);
}

void DfuFaceDlg::showProgramView() {
    // The path field stays blank unless an image is held and a path is stored, so a failed load
    // never leaves a stale path showing.
    const bool loaded = dfu_program && dfu_program->isExist();
    const QString& path = settings_.program_path;
    // Shown with the system's separators; the settings keep what they store.
    program_path_edit->setText(
        loaded && !path.isEmpty()
            ? QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
            : QString());
    rebuildProgramInfo();
}

void DfuFaceDlg::rebuildProgramInfo() {
    // The list is cleared first, so a missing holder leaves it empty; each item repeats its text
    // as a tooltip for lines wider than the list.
    program_info_list->clear();
    if (!dfu_program)
        return;
    for (const ProgramInfoLine& line : programInfoLines(*dfu_program, *gol.language)) {
        auto* item = new QListWidgetItem(line.text, program_info_list);
        item->setForeground(line.colour);
        item->setFont(program_info_list->font());
        item->setToolTip(line.text);
    }
}

// No image clears the log and refuses. Otherwise checkFileChanged decides: 1 logs the change and
// reloads, going on only if the reload worked; -1 leaves the choice to the user; any other value
// passes.
bool DfuFaceDlg::checkProgramAllow() {
    if (!dfu_program || !dfu_program->isExist()) {
        printLogView(Font::formatColor(gol.str(txt::NO_LOAD_UDF_PROGRAM_STR), kRed), true);
        return false;
    }
    switch (dfu_program->checkFileChanged()) {
        case 1:
            printLogView(Font::formatColor(gol.str(txt::DFU_PROGRAM_CHANGE_STR), kRed));
            printLogView(Font::formatHtml(gol.str(txt::DFU_RELOAD_PROGRAM_STR), 4));
            if (!reloadProgramFile()) {
                printLogView(Font::formatColor(gol.str(txt::LOAD_FAIL_STR), kRed));
                return false;
            }
            return true;
        case -1:
            return askUseCachedProgram();
        default:
            return true;
    }
}

bool DfuFaceDlg::askUseCachedProgram() {
    // Without the main window there is no one to ask, so the answer is no.
    if (!gol.main_dlg)
        return false;
    return gol.main_dlg->viewMessageBox(gol.str(txt::DFU_PROGRAM_CHANGE_STR), MSG_MODE_YES_NO,
                                        QMessageBox::Question, gol.str(txt::DUF_PROGRAM_LOSE_STR));
}

// The image check runs first and short-circuits, so the device selection is checked only once the
// image passes.
bool DfuFaceDlg::checkStartAllow() {
    return checkProgramAllow() && checkDeviceSelect();
}
