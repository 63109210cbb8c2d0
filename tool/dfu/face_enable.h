// Which controls of the DFU page an operation switches off while it runs
// and on again when it ends.
#pragma once

// Operations, as setFaceEnable takes them.
enum FaceMode : int {
    FACE_MODE_UPDATE = 0,
    FACE_MODE_GET_VERSION = 1,
    FACE_MODE_EXPORT = 2,
    FACE_MODE_RESTART = 3,
    FACE_MODE_IN_BOOT = 4,
    FACE_MODE_OUT_BOOT = 5,
};
constexpr int FACE_MODE_COUNT = 6;

// Device functions of the page; each runs in the enabling mode of its number.
enum FaceFunction : int {
    NOP_FUN = 0,
    GET_DEV_VERSION_FUN = 1,
    OUTPUT_DFU_FUN = 2,
    RESTART_DEVICE_FUN = 3,
    IN_BOOT_MODE = 4,
    OUT_BOOT_MODE = 5,
};

// Controls, grouped as they are switched together.
enum class FaceControl {
    IdAndFilterFields,  // vendor, product, filter
    DeviceSelector,
    TransferSettings,  // buffer size, interval, load button, completion choice
    ExportSettings,    // export-mode check box, title field
    GetVersionButton,
    ExportButton,
    RestartButton,
    StartButton,
    InBootButton,
    OutBootButton,
};
constexpr FaceControl ALL_FACE_CONTROLS[] = {
    FaceControl::IdAndFilterFields, FaceControl::DeviceSelector,   FaceControl::TransferSettings,
    FaceControl::ExportSettings,    FaceControl::GetVersionButton, FaceControl::ExportButton,
    FaceControl::RestartButton,     FaceControl::StartButton,      FaceControl::InBootButton,
    FaceControl::OutBootButton,
};

// True when the control is switched in that mode; a control that is not
// keeps its state. The button of the running operation stays on (the start
// button turns into the stop button). The device selector is also switched
// during the boot-mode switches, so that no list refresh meets the worker on
// the transport.
bool faceControlSwitched(FaceControl control, int mode);
