// Keys of the settings store and the name of the automatic settings file.
#pragma once

namespace cfg {

constexpr const char LANGUAGE[] = "LANGUAGE";
constexpr const char USB_VID[] = "USB_VID";
constexpr const char USB_PID[] = "USB_PID";
constexpr const char DFU_BUUF_SIZE[] = "DFU_BUUF_SIZE";  // the doubled U is the stored spelling
constexpr const char DFU_TRANS_WAIT[] = "DFU_TRANS_WAIT";
constexpr const char DFU_COMPLETES_MODE[] = "DFU_COMPLETES_MODE";
constexpr const char DFU_EXE_OUT_MODE[] = "DFU_EXE_OUT_MODE";

constexpr const char USB_FILTER[] = "USB_FILTER";
constexpr const char USB_DEV[] = "USB_DEV";
constexpr const char DFU_FILE_PATH[] = "DFU_FILE_PATH";
constexpr const char DFU_OUT_EXE_TITLE[] = "DFU_OUT_EXE_TITLE";
// The system of the exported updater: "linux" or "windows".
constexpr const char DFU_OUT_EXE_TARGET[] = "DFU_OUT_EXE_TARGET";

// Suffix of the automatic settings file, which is named after the tool and
// lives in the working folder.
constexpr const char AUTO_FILE_SUFFIX[] = ".temp";

}  // namespace cfg
