// Handlers of the operation buttons. The update, device-function and export
// workers that run behind them are added separately.
#include "dfu_face_dlg.h"

void DfuFaceDlg::startOrStopClicked() {}

void DfuFaceDlg::startGetVersionClicked() {}

void DfuFaceDlg::restartDeviceClicked() {}

void DfuFaceDlg::inBootButtonClicked() {}

void DfuFaceDlg::outBootButtonClicked() {}

void DfuFaceDlg::outputDfuExeClicked() {}
