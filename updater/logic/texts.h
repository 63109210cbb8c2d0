// The updater's texts: one vocabulary in Chinese and English, chosen once at
// start from the payload's language byte.
#pragma once

#include <string>

enum TextId {
    TXT_FW_VERSION = 0,
    TXT_FW_SIZE,
    TXT_FW_CRC,
    TXT_READ_DEVICE_VERSION,
    TXT_START_UPGRADE,
    TXT_STOP_UPGRADE,
    TXT_USB_DEVICE,
    TXT_UPGRADE_SUCCESS,
    TXT_UPGRADE_FAIL,
    TXT_NO_DEVICE_SELECTED,
    TXT_OPEN_DEVICE,
    TXT_CLOSE_DEVICE,
    TXT_OPEN_FAILED,
    TXT_SUCCESS,
    TXT_FAIL,
    TXT_CHECK_CONNECTION,
    TXT_NO_RESPONSE,
    TXT_UNKNOWN_DEVICE,
    TXT_COMM_FAILED,
    TXT_READ,
    TXT_ENTER_DFU,
    TXT_EXIT_DFU,
    TXT_CONFIRM_INFO,
    TXT_FW_INFO,
    TXT_START_DFU,
    TXT_SEND_OK,
    TXT_SEND_FAIL,
    TXT_EXEC_OK,
    TXT_EXEC_FAIL,
    TXT_DOWNLOAD,
    TXT_FILE_SIZE,
    TXT_FAIL_POSITION,
    TXT_DOWNLOAD_DONE,
    TXT_RESTART,
    TXT_USB_FILTER,
    TXT_LOAD_CHECK,
    TXT_CHECK_FAILED,
    TXT_BUFFER_SIZE,
    TXT_MIN_INTERVAL,
    TXT_WAIT_INIT,
    TXT_TIMEOUT,
    TXT_HASH,
    TXT_OPEN_PERMISSION_HINT,  // %1 the refused node, %2 the udev rule
    TXT_NOT_TOLD_APART,
    TXT_REFUSED_SECTORS,  // %1 sectors needed, %2 the limit
    TXT_REFUSED_BUFFER,
    TXT_REFUSED_INTERVAL,
    TXT_REFUSED_NO_IMAGE,
    TXT_CLOSE_RUNNING,  // the question before closing during an update
    TXT_OK,
    TXT_YES,
    TXT_NO,
    TXT_PROGRESS_STOPPED,          // %1 the percent the progress had reached
    TXT_PROGRESS_STOPPED_IN_WAIT,  // the download was done; the device had not come back
    TXT_BACK_OLD_FIRMWARE,         // %1 the version the device came back with
    TXT_DEVICE_LEFT_BUS,
    TXT_HID_UNAVAILABLE,  // %1 the system's reason
    TXT_COUNT
};

// The updater's own version, shown in its version box.
constexpr const char* UPDATER_VERSION_TEXT = "V0.0.012";

// 0 selects Chinese, any other value English. Set once, before the dialog shows.
void setLanguage(int language);
int language();

// The text in the current language, UTF-8; empty for an identifier outside
// the table.
std::string getText(int id);
