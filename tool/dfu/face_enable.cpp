/*
 * Decides, for each group of page controls, whether an operation's enabling mode switches it.
 * setFaceEnable walks every group through faceControlSwitched and toggles only those for which it
 * returns true.
 */
#include "face_enable.h"

bool faceControlSwitched(FaceControl control, int mode) {
    // A mode outside 0 to 5 switches nothing, so an unknown mode leaves every control as it is.
    if (mode < 0 || mode >= FACE_MODE_COUNT)
        return false;
    switch (control) {
        case FaceControl::IdAndFilterFields:
            return true;
        case FaceControl::DeviceSelector:
            return mode != FACE_MODE_EXPORT;
        case FaceControl::TransferSettings:
            return mode == FACE_MODE_UPDATE || mode == FACE_MODE_EXPORT;
        case FaceControl::ExportSettings:
            return mode == FACE_MODE_EXPORT;
        case FaceControl::GetVersionButton:
            return mode != FACE_MODE_GET_VERSION;
        case FaceControl::ExportButton:
            return mode != FACE_MODE_EXPORT;
        case FaceControl::RestartButton:
            return mode != FACE_MODE_RESTART;
        case FaceControl::StartButton:
            return mode != FACE_MODE_UPDATE;
        case FaceControl::InBootButton:
            return mode != FACE_MODE_IN_BOOT;
        case FaceControl::OutBootButton:
            return mode != FACE_MODE_OUT_BOOT;
    }
    return false;
}
