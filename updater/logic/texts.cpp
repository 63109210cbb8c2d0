/*
 * Holds the updater's fixed vocabulary as one constant table of Chinese and English pairs, indexed
 * by TextId, and a process-wide language number that picks the column. setLanguage stores the
 * number, language reads it back, and getText looks an identifier up and returns the chosen column
 * as UTF-8. The number is an atomic, so a worker thread may read it while the window thread sets
 * it without a data race. The table itself never changes, so only that one number is shared state.
 */
#include "texts.h"

#include <atomic>

namespace {

// One row of the table: the same text in both languages, each a UTF-8 literal with static
// lifetime, so getText may build its result from it at any time.
struct Pair {
    const char* zh;
    const char* en;
};

// Indexed by TextId.
const Pair kTexts[TXT_COUNT] = {
    {"固件版本", "Firmware Version"},
    {"固件大小", "Code Size"},
    {"固件校验码", "Code CRC32"},
    {"读取设备固件版本", "Get Device Fw Version"},
    {"开始升级", "Start Upgrade"},
    {"停止升级", "Stop Upgrade"},
    {"USB 设备", "USB Device"},
    {"升级成功", "Upgrade Success"},
    {"升级失败", "Upgrade Fail"},
    {"未选择 USB 设备，请先连接 USB 设备并选择 USB 设备！",
     "No USB device is selected, please connect the USB device and select the USB device "
     "first!"},
    {"打开 USB 设备", "Open USB Device"},
    {"关闭 USB 设备", "Close USB Device"},
    {"打开失败，USB 设备被占用或不存在。", "The USB device is occupied or does not exist."},
    {"成功", "Success"},
    {"失败", "Fail"},
    {"检查设备连接", "Checking Device Connections"},
    {"设备未响应", "The device does not respond"},
    {"未知设备", "Unknown device"},
    {"通信失败", "Failure of communication"},
    {"读取", "Read"},
    {"进入固件升级模式", "Enter DFU mode"},
    {"退出固件升级模式", "Exit DFU mode"},
    {"确认升级固件信息", "Confirm the firmware upgrade information"},
    {"固件信息", "Firmware Information"},
    {"开始升级固件程序", "Start device firmware upgrade "},
    {"发送成功", "Send successfully"},
    {"发送失败", "Send Fail"},
    {"执行成功", "Executed successfully"},
    {"执行失败", "Executed failure"},
    {"下载固件程序", "Download Firmware program"},
    {"程序文件大小", "Program file size"},
    {"下载失败位置", "Download failure Location"},
    {"下载完成，校验结果", "Download completed, verify the result"},
    {"重启设备", "Restart the device"},
    {"USB 过滤", "USB Filter"},
    {"载入验证", "Load verification"},
    {"验证失败！", "Verification failed!"},
    {"设备缓存大小", "Device buffer size"},
    {"通信最小间隔", "Minimum interval"},
    {"等待设备初始化 ...", "Wait for device initialization ..."},
    {"超时失败！", "Timeout failure!"},
    {"哈希值", "Hash"},
    {"系统拒绝访问 %1。keltodfu 软件包的 udev 规则 %2 允许登录用户访问设备的 hidraw "
     "节点：请安装该软件包（或把设备的厂商和产品标识加入该规则），然后重新插拔设备。",
     "The system refused access to %1. The udev rule %2 of the keltodfu package gives the "
     "logged-in user access to the device's hidraw nodes: install the package (or add the "
     "device's identifiers to that rule), then replug the device."},
    {"另一设备也已返回，无法分辨哪个是本设备",
     "Another device came back too: which one is this device cannot be told"},
    {"固件需要 %1 个扇区，超过应答可编号的 %2 个：请选择更大的设备缓存",
     "The image needs %1 sectors at this buffer size, more than the %2 an acknowledgement can "
     "number: choose a larger device buffer"},
    {"设备缓存大小必须大于 0", "The device buffer size must be greater than 0"},
    {"传输间隔不能为负数", "The transfer interval must not be negative"},
    {"未载入固件", "No firmware is loaded"},
    {"正在升级：停止升级并关闭窗口？", "An update is running: stop it and close?"},
    {"确定", "OK"},
    {"是", "Yes"},
    {"否", "No"},
    {"进度停在 %1%", "Progress stopped at %1%"},
    {"进度停在等待设备初始化时", "Progress stopped while waiting for the device"},
    {"设备已重启，但固件仍为 %1", "The device came back with firmware %1"},
    {"设备已断开连接", "The device left the bus"},
    {"系统的 HID 层无法启动，无法列出设备：%1",
     "The system's HID layer cannot start, so no device can be listed: %1"},
};

// Zero until setLanguage runs, so any text fetched before the payload's language is known comes
// out in Chinese.
std::atomic<int> g_language{0};

}  // namespace

void setLanguage(int language) {
    g_language.store(language);
}

// The Win32 view reads this to choose its faces and character sets, comparing with 0 just as
// getText does.
int language() {
    return g_language.load();
}

std::string getText(int id) {
    // Identifiers outside the table, TXT_COUNT itself included, give an empty string instead of
    // reading past the array.
    if (id < 0 || id >= TXT_COUNT)
        return {};
    // Any non-zero language selects the English column, so a language byte of 1 and one of 7 give
    // the same text. The std::string is built from the literal, so the caller owns its result.
    return g_language.load() == 0 ? kTexts[id].zh : kTexts[id].en;
}
