// Identifiers of the tool's texts. Each identifier's value is its own name.
#pragma once

namespace txt {

// Menus, configuration files and About
constexpr const char FILE_STR[] = "FILE_STR";
// The table rows use these same constants, so a value can change without the table changing.
// Lookups key on the value, though, so two identifiers with one value would share a hash slot, and
// the later table row would replace the earlier one in both languages.
constexpr const char VIEW_FUN_STR[] = "VIEW_FUN_STR";
constexpr const char HELP_FUN_STR[] = "HELP_FUN_STR";
constexpr const char SEE_HELP_FILE_STR[] = "SEE_HELP_FILE_STR";
constexpr const char CHECK_UPDATE_STR[] = "CHECK_UPDATE_STR";
constexpr const char SEE_ABORT_STR[] = "SEE_ABORT_STR";
// This text is kept apart from the OK entry of the button labels in language_control.cpp; changing
// one leaves the other as it is.
constexpr const char OK_STR[] = "OK_STR";
constexpr const char DFU_OPEN_CONFIG_STR[] = "DFU_OPEN_CONFIG_STR";
constexpr const char DFU_SAVE_CONFIG_STR[] = "DFU_SAVE_CONFIG_STR";
constexpr const char OPEN_SUCCESS_STR[] = "OPEN_SUCCESS_STR";
constexpr const char OPEN_FAIL_STR[] = "OPEN_FAIL_STR";
constexpr const char SAVE_SUCCESS_STR[] = "SAVE_SUCCESS_STR";
constexpr const char SAVE_FAIL_STR[] = "SAVE_FAIL_STR";
// By its table text, shown when a configuration file may not be loaded because a function is open
// or the tool is busy.
constexpr const char BUSY_NO_ALLOW_STR[] = "BUSY_NO_ALLOW_STR";
// Tells the user that an opened file held no settings and nothing was changed.
constexpr const char OPEN_NO_SETTINGS_STR[] = "OPEN_NO_SETTINGS_STR";
// A question worded for a yes or no answer before an existing file is replaced.
constexpr const char REPLACE_FILE_ASK_STR[] = "REPLACE_FILE_ASK_STR";

// Self-update
constexpr const char V_UPDATE_STR[] = "V_UPDATE_STR";
// Its texts carry a printf-style %s for the version, not %1, so QString::arg would leave it in
// place; a \n puts the question on its own line.
constexpr const char V_UPDATE_ASK_STR[] = "V_UPDATE_ASK_STR";
constexpr const char V_UPDATE_FAIL_STR[] = "V_UPDATE_FAIL_STR";
// Two lines: the success notice, then the question whether to delete the old version.
constexpr const char DEL_OLD_V_ASK_STR[] = "DEL_OLD_V_ASK_STR";
constexpr const char HAND_OVER_WAIT_STR[] = "HAND_OVER_WAIT_STR";
constexpr const char DLD_UPDATE_STR[] = "DLD_UPDATE_STR";
constexpr const char UPDATE_HAVE_DLD_STR[] = "UPDATE_HAVE_DLD_STR";
// This and SEVER_VERSION_STR end in a colon, with a trailing space in English, so the version is
// written straight after them.
constexpr const char CURRENT_VERSION_STR[] = "CURRENT_VERSION_STR";
constexpr const char SEVER_VERSION_STR[] = "SEVER_VERSION_STR";
constexpr const char ASK_DOWNLOAD_STR[] = "ASK_DOWNLOAD_STR";
constexpr const char CHECK_UPDATE_FAIL_STR[] = "CHECK_UPDATE_FAIL_STR";
constexpr const char CHECKING_UPDATE_STR[] = "CHECKING_UPDATE_STR";  // while the server is asked
// Why the server could not be asked: no answer within %1 seconds, none to be
// reached (%1 the system's words), none in this build, any other (%1 why).
constexpr const char CHECK_FAIL_TIMEOUT_STR[] = "CHECK_FAIL_TIMEOUT_STR";
constexpr const char CHECK_FAIL_UNREACHABLE_STR[] = "CHECK_FAIL_UNREACHABLE_STR";
constexpr const char CHECK_FAIL_NO_SERVER_STR[] = "CHECK_FAIL_NO_SERVER_STR";
constexpr const char CHECK_FAIL_OTHER_STR[] = "CHECK_FAIL_OTHER_STR";
// Why the new version was not put in place.
constexpr const char V_UPDATE_NETWORK_STR[] = "V_UPDATE_NETWORK_STR";
constexpr const char V_UPDATE_SIGNATURE_STR[] = "V_UPDATE_SIGNATURE_STR";
constexpr const char V_UPDATE_VERSION_STR[] = "V_UPDATE_VERSION_STR";
constexpr const char V_UPDATE_PACKAGE_STR[] = "V_UPDATE_PACKAGE_STR";
constexpr const char V_UPDATE_INSTALL_STR[] = "V_UPDATE_INSTALL_STR";
constexpr const char DOWNLOAD_STR[] = "DOWNLOAD_STR";
// The reply lacked a version number; SERVER_NO_FILE_STR is the same message for a missing download
// address.
constexpr const char SERVER_NO_VERSION_STR[] = "SERVER_NO_VERSION_STR";
constexpr const char SERVER_NO_FILE_STR[] = "SERVER_NO_FILE_STR";
// Ends in a colon and space so that the guide's path can follow it.
constexpr const char HELP_FILE_MISSING_STR[] = "HELP_FILE_MISSING_STR";
constexpr const char NO_PDF_PROGRAM_STR[] = "NO_PDF_PROGRAM_STR";
constexpr const char HID_LAYER_FAILED_STR[] = "HID_LAYER_FAILED_STR";
// Uses %s like V_UPDATE_ASK_STR, without the question.
constexpr const char NEW_VERSION_FOUND_STR[] = "NEW_VERSION_FOUND_STR";
constexpr const char UPDATE_BY_PACKAGE_STR[] = "UPDATE_BY_PACKAGE_STR";

// DFU page: labels, buttons and result
constexpr const char USB_SETTING_STR[] = "USB_SETTING_STR";
constexpr const char USB_PATH_FILTER_STR[] = "USB_PATH_FILTER_STR";
// Labels the USB device choice. DFU_DEV_BUFF_SIZE_STR and DFU_USB_MIN_MS_STR label the buffer size
// and minimum interval settings whose bad values SECTOR_SIZE_INVALID_STR and INTERVAL_INVALID_STR
// report.
constexpr const char USB_DEVICE_NAME_STR[] = "USB_DEVICE_NAME_STR";
constexpr const char DFU_DEV_BUFF_SIZE_STR[] = "DFU_DEV_BUFF_SIZE_STR";
constexpr const char DFU_USB_MIN_MS_STR[] = "DFU_USB_MIN_MS_STR";
constexpr const char DFU_PROGRAM_SETTING_STR[] = "DFU_PROGRAM_SETTING_STR";
constexpr const char DFU_FUNCTION_STR[] = "DFU_FUNCTION_STR";
constexpr const char DFU_LOAD_PROGRAM_STR[] = "DFU_LOAD_PROGRAM_STR";
constexpr const char DFU_GET_VERSION_STR[] = "DFU_GET_VERSION_STR";
constexpr const char DFU_OUTPUT_EXE_STR[] = "DFU_OUTPUT_EXE_STR";
constexpr const char DFU_OUT_EXE_MODE_STR[] = "DFU_OUT_EXE_MODE_STR";
constexpr const char DFU_OUT_EXE_TITLE_STR[] = "DFU_OUT_EXE_TITLE_STR";
constexpr const char DFU_END_STR[] = "DFU_END_STR";
// This and DFU_OUT_BOOT lack the _STR ending, but their values still equal their names, so the
// lookup key is exactly "DFU_IN_BOOT".
constexpr const char DFU_IN_BOOT[] = "DFU_IN_BOOT";
constexpr const char DFU_OUT_BOOT[] = "DFU_OUT_BOOT";
// Two choices for the end of a download: restart the device, or leave download mode.
constexpr const char DFU_OVER_RESTART_STR[] = "DFU_OVER_RESTART_STR";
constexpr const char DFU_OVER_OUT_DLD_STR[] = "DFU_OVER_OUT_DLD_STR";
// Captions of the start and stop buttons; DFU_UPDATE_SUCCESS_STR and DFU_UPDATE_FAIL_STR give the
// result.
constexpr const char DFU_START_STR[] = "DFU_START_STR";
constexpr const char DFU_STOP_STR[] = "DFU_STOP_STR";
constexpr const char DFU_UPDATE_SUCCESS_STR[] = "DFU_UPDATE_SUCCESS_STR";
constexpr const char DFU_UPDATE_FAIL_STR[] = "DFU_UPDATE_FAIL_STR";
// The load dialog's filters after "File (*.bin)"; the patterns follow them.
constexpr const char IMAGE_FILES_STR[] = "IMAGE_FILES_STR";
constexpr const char ALL_FILES_STR[] = "ALL_FILES_STR";
// The window's status line: no run, a device run (%1 device, %2 port, %3 step)
// before and after its port is known, an export (%1 the file).
constexpr const char STATUS_IDLE_STR[] = "STATUS_IDLE_STR";
constexpr const char STATUS_RUN_STR[] = "STATUS_RUN_STR";
constexpr const char STATUS_RUN_NO_PORT_STR[] = "STATUS_RUN_NO_PORT_STR";  // %1 device, %2 step
constexpr const char STATUS_EXPORT_STR[] = "STATUS_EXPORT_STR";

// DFU page: firmware information list
constexpr const char DFU_PROGRAM_VERSION_STR[] = "DFU_PROGRAM_VERSION_STR";
// Each label in this group ends in a colon so its value can be appended. DFU_HASH_VALUE_STR uses
// an ASCII colon and space in both languages, where the others use a full-width colon in Chinese.
constexpr const char DFU_PROGRAM_ADDR_STR[] = "DFU_PROGRAM_ADDR_STR";
constexpr const char DFU_PROGRAM_SIZE_STR[] = "DFU_PROGRAM_SIZE_STR";
constexpr const char DFU_FILE_SIZE_STR[] = "DFU_FILE_SIZE_STR";
constexpr const char DFU_FILE_CRC_STR[] = "DFU_FILE_CRC_STR";
constexpr const char DFU_HASH_VALUE_STR[] = "DFU_HASH_VALUE_STR";
constexpr const char DFU_PROGRAM_HEAD_SIZE_STR[] = "DFU_PROGRAM_HEAD_SIZE_STR";
constexpr const char DFU_PG_PROTECT_TLV_SIZE_STR[] = "DFU_PG_PROTECT_TLV_SIZE_STR";
constexpr const char DFU_PG_FLAGS_STR[] = "DFU_PG_FLAGS_STR";
constexpr const char DFU_PG_PAD1_STR[] = "DFU_PG_PAD1_STR";

// DFU page: file and selection messages
constexpr const char LOAD_SUCCESS_STR[] = "LOAD_SUCCESS_STR";
constexpr const char LOAD_FAIL_STR[] = "LOAD_FAIL_STR";
constexpr const char NO_LOAD_UDF_PROGRAM_STR[] = "NO_LOAD_UDF_PROGRAM_STR";
constexpr const char DFU_PROGRAM_FILE_ERR_STR[] = "DFU_PROGRAM_FILE_ERR_STR";
// Caption of the reload action; DFU_PROGRAM_CHANGE_STR tells the user that the file on disk has
// changed.
constexpr const char DFU_RELOAD_PROGRAM_STR[] = "DFU_RELOAD_PROGRAM_STR";
constexpr const char DFU_PROGRAM_CHANGE_STR[] = "DFU_PROGRAM_CHANGE_STR";
// A yes or no question: whether to use the copy already loaded when its file no longer exists.
constexpr const char DUF_PROGRAM_LOSE_STR[] = "DUF_PROGRAM_LOSE_STR";
// Asks the user to connect and select a USB device.
constexpr const char NO_SEL_USB_DEV_STR[] = "NO_SEL_USB_DEV_STR";
constexpr const char DFU_OUTPUT_EXE_FAIL_STR[] = "DFU_OUTPUT_EXE_FAIL_STR";
// An export target whose updater template is missing: %1 the system, %2 the path.
constexpr const char EXPORT_NO_TEMPLATE_STR[] = "EXPORT_NO_TEMPLATE_STR";
// Why an export failed; %1 the file where there is one.
constexpr const char EXPORT_NO_IMAGE_STR[] = "EXPORT_NO_IMAGE_STR";
constexpr const char EXPORT_TEMPLATE_UNREADABLE_STR[] = "EXPORT_TEMPLATE_UNREADABLE_STR";
constexpr const char EXPORT_TITLE_NOT_GB2312_STR[] = "EXPORT_TITLE_NOT_GB2312_STR";
constexpr const char EXPORT_TITLE_TOO_LONG_STR[] = "EXPORT_TITLE_TOO_LONG_STR";
constexpr const char EXPORT_SETTING_RANGE_STR[] = "EXPORT_SETTING_RANGE_STR";
constexpr const char EXPORT_TARGET_UNWRITABLE_STR[] = "EXPORT_TARGET_UNWRITABLE_STR";
constexpr const char EXPORT_TARGET_IS_INPUT_STR[] = "EXPORT_TARGET_IS_INPUT_STR";
// %1 the template's path, %2 the system
constexpr const char EXPORT_TEMPLATE_NOT_FOR_TARGET_STR[] = "EXPORT_TEMPLATE_NOT_FOR_TARGET_STR";
constexpr const char EXPORT_TRANSFER_REFUSED_STR[] = "EXPORT_TRANSFER_REFUSED_STR";  // %1 why

// DFU page: log of device operations
constexpr const char SUCCESS_STR[] = "SUCCESS_STR";
constexpr const char FAIL_STR[] = "FAIL_STR";
constexpr const char READ_STR[] = "READ_STR";
constexpr const char USB_OPEN_STR[] = "USB_OPEN_STR";
// Its text gives two causes in one line: the device is occupied or absent.
constexpr const char USB_OPEN_FAIL_STR[] = "USB_OPEN_FAIL_STR";
constexpr const char USB_CLOSE_STR[] = "USB_CLOSE_STR";
// The connection check and its three failure lines: an unknown device, no response, and failed
// communication.
constexpr const char CHECK_DEVICE_STR[] = "CHECK_DEVICE_STR";
constexpr const char DEVICE_UNKNOWN_STR[] = "DEVICE_UNKNOWN_STR";
constexpr const char DEVICE_NO_REPORT_STR[] = "DEVICE_NO_REPORT_STR";
constexpr const char DEVICE_COM_FAIL_STR[] = "DEVICE_COM_FAIL_STR";
constexpr const char IN_DFU_MODE_STR[] = "IN_DFU_MODE_STR";
constexpr const char OUT_DFU_MODE_STR[] = "OUT_DFU_MODE_STR";
constexpr const char CHECK_VERSION_STR[] = "CHECK_VERSION_STR";
constexpr const char CHECK_DFU_AREA_STR[] = "CHECK_DFU_AREA_STR";
constexpr const char START_DFU_STR[] = "START_DFU_STR";
// Sending a command and executing it are logged separately, each with its own success and failure
// line.
constexpr const char CMD_SEND_SUCCESS_STR[] = "CMD_SEND_SUCCESS_STR";
constexpr const char CMD_SEND_FAIL_STR[] = "CMD_SEND_FAIL_STR";
constexpr const char CMD_EXECUTED_SUCCESS_STR[] = "CMD_EXECUTED_SUCCESS_STR";
constexpr const char CMD_EXECUTED_FAIL_STR[] = "CMD_EXECUTED_FAIL_STR";
// The verification's answer named another CRC-32 than the image's.
constexpr const char DFU_CRC_MISMATCH_STR[] = "DFU_CRC_MISMATCH_STR";
// The download step, the place where it failed, and the line that leads into the verification
// result.
constexpr const char DFU_TRANS_STR[] = "DFU_TRANS_STR";
constexpr const char DFU_FAIL_INDEX_STR[] = "DFU_FAIL_INDEX_STR";
constexpr const char DFU_FINISH_STR[] = "DFU_FINISH_STR";
// Ends in " ..." in both languages, marking a wait in progress.
constexpr const char WAIT_DEV_RESTART_STR[] = "WAIT_DEV_RESTART_STR";
constexpr const char TIMEOUT_FAIL_STR[] = "TIMEOUT_FAIL_STR";
// By its text, another device came back too, so which one is this device cannot be told.
constexpr const char RETURN_NOT_TOLD_APART_STR[] = "RETURN_NOT_TOLD_APART_STR";
constexpr const char RETURN_OLD_FIRMWARE_STR[] = "RETURN_OLD_FIRMWARE_STR";  // %1 the version
constexpr const char DEVICE_LEFT_BUS_STR[] = "DEVICE_LEFT_BUS_STR";

// DFU page: why a device operation could not begin
constexpr const char OPEN_NO_DEVICE_STR[] = "OPEN_NO_DEVICE_STR";
// By their table texts, the reasons are: no answer to the connection check, a path that is not a
// HID interface, a device in use by another program, an unusable interface-lock folder, a device
// that is gone, no permission, and a refusal by the HID library.
constexpr const char OPEN_NO_ANSWER_STR[] = "OPEN_NO_ANSWER_STR";
constexpr const char OPEN_PATH_REFUSED_STR[] = "OPEN_PATH_REFUSED_STR";
constexpr const char OPEN_BUSY_STR[] = "OPEN_BUSY_STR";
constexpr const char OPEN_LOCK_FAIL_STR[] = "OPEN_LOCK_FAIL_STR";
constexpr const char OPEN_GONE_STR[] = "OPEN_GONE_STR";
constexpr const char OPEN_PERMISSION_STR[] = "OPEN_PERMISSION_STR";
constexpr const char OPEN_REFUSED_STR[] = "OPEN_REFUSED_STR";
constexpr const char OPEN_HID_UNAVAILABLE_STR[] = "OPEN_HID_UNAVAILABLE_STR";
constexpr const char NO_HID_LAYER_STR[] = "NO_HID_LAYER_STR";
// %1 is what the system refused access to and %2 is the udev rule; both languages take them in
// that order.
constexpr const char OPEN_PERMISSION_HINT_STR[] = "OPEN_PERMISSION_HINT_STR";
// %1 is the number of sectors the firmware needs, and %2 is the most the device can number.
constexpr const char SECTOR_LIMIT_STR[] = "SECTOR_LIMIT_STR";
constexpr const char SETTINGS_INVALID_STR[] = "SETTINGS_INVALID_STR";
// %1 is the interval in ms, which must not be negative; in SECTOR_SIZE_INVALID_STR, %1 is the
// buffer size in bytes, which must be above 0.
constexpr const char INTERVAL_INVALID_STR[] = "INTERVAL_INVALID_STR";
constexpr const char SECTOR_SIZE_INVALID_STR[] = "SECTOR_SIZE_INVALID_STR";
constexpr const char NO_IMAGE_STR[] = "NO_IMAGE_STR";
// %1 is the percent reached when the upgrade stopped; DFU_STOPPED_IN_WAIT_STR covers a stop while
// waiting for the device.
constexpr const char DFU_STOPPED_AT_STR[] = "DFU_STOPPED_AT_STR";
constexpr const char DFU_STOPPED_IN_WAIT_STR[] = "DFU_STOPPED_IN_WAIT_STR";
// Asks the user to try again shortly while the previous device operation is still running.
constexpr const char DEVICE_OP_RUNNING_STR[] = "DEVICE_OP_RUNNING_STR";
constexpr const char CLOSE_WHILE_UPDATING_STR[] = "CLOSE_WHILE_UPDATING_STR";
// %1 the field, %2 the stored value, %3 and %4 the field's bounds
constexpr const char SETTING_RANGE_STR[] = "SETTING_RANGE_STR";
constexpr const char TITLE_NOT_FILE_NAME_STR[] = "TITLE_NOT_FILE_NAME_STR";  // %1 the title
// The result label after a stop: short enough for the window's smallest width.
constexpr const char DFU_RESULT_STOPPED_AT_STR[] = "DFU_RESULT_STOPPED_AT_STR";  // %1 the percent
constexpr const char DFU_RESULT_STOPPED_IN_WAIT_STR[] = "DFU_RESULT_STOPPED_IN_WAIT_STR";
// The log line after an export that opens the folder of the written file.
constexpr const char DFU_OPEN_EXPORT_FOLDER_STR[] = "DFU_OPEN_EXPORT_FOLDER_STR";

// The production page: captions, counters, the record file and the tiles
constexpr const char PROD_PAGE_STR[] = "PROD_PAGE_STR";
// Page captions and the production page's texts are looked up like the rest; an identifier that
// getStr does not find in the hash comes back as an empty QString.
constexpr const char DFU_PAGE_STR[] = "DFU_PAGE_STR";
constexpr const char PROD_START_STR[] = "PROD_START_STR";
constexpr const char PROD_STOP_STR[] = "PROD_STOP_STR";
constexpr const char PROD_AUTO_STR[] = "PROD_AUTO_STR";
constexpr const char PROD_RESET_STR[] = "PROD_RESET_STR";
constexpr const char PROD_COUNTS_STR[] = "PROD_COUNTS_STR";
constexpr const char PROD_IMAGE_STR[] = "PROD_IMAGE_STR";
constexpr const char PROD_RECORD_STR[] = "PROD_RECORD_STR";
constexpr const char PROD_RECORD_NONE_STR[] = "PROD_RECORD_NONE_STR";
constexpr const char PROD_RECORD_CHOOSE_STR[] = "PROD_RECORD_CHOOSE_STR";
constexpr const char PROD_RECORD_FAIL_STR[] = "PROD_RECORD_FAIL_STR";
constexpr const char PROD_RECORD_LOST_STR[] = "PROD_RECORD_LOST_STR";
constexpr const char PROD_RECORD_BUSY_STR[] = "PROD_RECORD_BUSY_STR";
constexpr const char PROD_NO_DEVICE_STR[] = "PROD_NO_DEVICE_STR";
constexpr const char PROD_WAITING_STR[] = "PROD_WAITING_STR";
constexpr const char PROD_UPDATED_STR[] = "PROD_UPDATED_STR";
constexpr const char PROD_CURRENT_STR[] = "PROD_CURRENT_STR";
constexpr const char PROD_FAILED_STR[] = "PROD_FAILED_STR";
constexpr const char PROD_STOPPED_STR[] = "PROD_STOPPED_STR";
constexpr const char PROD_LOG_STR[] = "PROD_LOG_STR";
constexpr const char PROD_LOG_TITLE_STR[] = "PROD_LOG_TITLE_STR";
constexpr const char PROD_PORT_STR[] = "PROD_PORT_STR";
// A new identifier goes into this namespace and needs a table row using the same constant before
// it has any text.
constexpr const char PROD_SWITCH_WHILE_RUNNING_STR[] = "PROD_SWITCH_WHILE_RUNNING_STR";

}  // namespace txt
