#include "dfu_face_dlg.h"

DfuFaceDlg::DfuFaceDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DfuFaceDlg"));
}

void DfuFaceDlg::initFaceView() {
    initialised = true;
}

void DfuFaceDlg::reflashView() {}
