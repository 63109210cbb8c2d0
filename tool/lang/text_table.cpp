// The tool's texts in Chinese and English, by identifier.
#include "text_table.h"

#include "text_ids.h"

using namespace txt;

// Builds the table on the first call. C++ guarantees that a function-local static is initialised
// only once, even when threads race, and every later call gets a reference to the same vector.
// texts() in language_control.cpp reads it once into two QHash maps. Row order matters only for a
// repeated identifier, where the later row wins in both languages because QHash::insert replaces
// the earlier value.
const std::vector<TextEntry>& textTable() {
    // Each row is {identifier, Chinese, English}. texts() reads the identifier with
    // QString::fromLatin1 and both texts with QString::fromUtf8, so the texts are UTF-8 and the
    // identifier plain ASCII. Placeholders come in two kinds and must be filled the way their row
    // writes them: V_UPDATE_ASK_STR and NEW_VERSION_FOUND_STR carry printf-style %s, while rows
    // such as SECTOR_LIMIT_STR carry %1 and %2 for QString::arg, which leaves %s untouched. A
    // row's two texts carry the same placeholders; for example, both texts of
    // OPEN_PERMISSION_HINT_STR hold %1 and %2.
    static const std::vector<TextEntry> table = {

        // Menus, configuration files and About
        {FILE_STR, u8"文件", u8"File"},
        {VIEW_FUN_STR, u8"显示", u8"View"},
        {HELP_FUN_STR, u8"帮助", u8"Help"},
        {SEE_HELP_FILE_STR, u8"查看帮助文档", u8"View Help documents"},
        {CHECK_UPDATE_STR, u8"检测版本更新", u8"Check update"},
        {SEE_ABORT_STR, u8"关于", u8"About"},
        {OK_STR, u8"确定", u8"OK"},
        {DFU_OPEN_CONFIG_STR, u8"打开配置", u8"Open Configuration"},
        {DFU_SAVE_CONFIG_STR, u8"保存配置", u8"Save Configuration"},
        {OPEN_SUCCESS_STR, u8"打开成功！", u8"Open successfully!"},
        {OPEN_FAIL_STR, u8"打开失败！", u8"Opening failed!"},
        {SAVE_SUCCESS_STR, u8"保存成功！", u8"Saved successfully!"},
        {SAVE_FAIL_STR, u8"保存失败！", u8"Save failed!"},
        {BUSY_NO_ALLOW_STR, u8"界面功能已打开或当前正忙，不允许打开载入配置文件！",
         u8"The interface function has been opened or is busy. The loading configuration file is "
         u8"not allowed to open!"},
        {OPEN_NO_SETTINGS_STR, u8"文件中没有配置项，未做任何更改。",
         u8"The file holds no settings; nothing was changed."},
        {REPLACE_FILE_ASK_STR, u8"文件已存在，是否替换？",
         u8"This file already exists. Do you want to replace it?"},

        // Self-update
        {V_UPDATE_STR, u8"版本更新", u8"Version update"},
        {V_UPDATE_ASK_STR, u8"发现新版本 \"%s\"\n是否要更新？",
         u8"A new version \"%s\" is found\nDo you want to update?"},
        {V_UPDATE_FAIL_STR, u8"下载新版本失败", u8"Downloading the new version failed"},
        {DEL_OLD_V_ASK_STR, u8"版本更新成功\n是否要删除老版本？",
         u8"Version update succeeded\nDo you want to delete the old version?"},
        {DLD_UPDATE_STR, u8"升级下载", u8"Update to download"},
        {UPDATE_HAVE_DLD_STR, u8"已下载", u8"Have downloaded"},
        {CURRENT_VERSION_STR, u8"当前版本：", u8"Current version: "},
        {SEVER_VERSION_STR, u8"服务器版本：", u8"Server Version: "},
        {ASK_DOWNLOAD_STR, u8"是否要下载？", u8"Do you want to download it?"},
        {CHECK_UPDATE_FAIL_STR, u8"检测版本更新失败!", u8"Failed to detect version update!"},
        {DOWNLOAD_STR, u8"下载", u8"Download"},
        {SERVER_NO_VERSION_STR, u8"服务器的回复中没有版本号。",
         u8"The server's reply names no version."},
        {SERVER_NO_FILE_STR, u8"服务器的回复中没有下载地址。",
         u8"The server's reply names no download address."},
        {HELP_FILE_MISSING_STR, u8"找不到帮助文档：", u8"The user's guide was not found: "},
        {NEW_VERSION_FOUND_STR, u8"发现新版本 \"%s\"", u8"A new version \"%s\" is found"},
        {UPDATE_BY_PACKAGE_STR, u8"本程序由系统的软件包管理器安装，请用它更新 keltodfu 软件包。",
         u8"This copy was installed by the system's package manager: update the keltodfu "
         u8"package with it."},

        // DFU page: labels, buttons and result
        {USB_SETTING_STR, u8"USB 设置", u8"USB Setting"},
        {USB_PATH_FILTER_STR, u8"USB 过滤", u8"USB Filter"},
        {USB_DEVICE_NAME_STR, u8"USB 设备", u8"USB Device"},
        {DFU_DEV_BUFF_SIZE_STR, u8"设备缓存大小", u8"Device buffer size"},
        {DFU_USB_MIN_MS_STR, u8"通信最小间隔", u8"Minimum interval"},
        {DFU_PROGRAM_SETTING_STR, u8"程序设置", u8"Program Setting"},
        {DFU_FUNCTION_STR, u8"功能", u8"Function"},
        {DFU_LOAD_PROGRAM_STR, u8"加载程序", u8"Load Program"},
        {DFU_GET_VERSION_STR, u8"读取设备版本信息", u8"Get Device Version"},
        {DFU_OUTPUT_EXE_STR, u8"生成设备固件升级程序",
         u8"Generate device firmware upgrade program"},
        {DFU_OUT_EXE_MODE_STR, u8"自定义输出", u8"Custom output"},
        {DFU_OUT_EXE_TITLE_STR, u8"生成标题名", u8"Generate title name"},
        {DFU_END_STR, u8"重启设备", u8"Restart the device"},
        {DFU_IN_BOOT, u8"进入强制升级模式", u8"Enter the forced upgrade mode"},
        {DFU_OUT_BOOT, u8"退出强制升级模式", u8"Exit the forced upgrade mode"},
        {DFU_OVER_RESTART_STR, u8"下载完成重启设备", u8"Download Completed Restart Device"},
        {DFU_OVER_OUT_DLD_STR, u8"下载完成退出下载模式", u8"Download Completed Exit Download Mode"},
        {DFU_START_STR, u8"开始升级", u8"Start Upgrade"},
        {DFU_STOP_STR, u8"停止升级", u8"Stop Upgrade"},
        {DFU_UPDATE_SUCCESS_STR, u8"升级成功", u8"Upgrade Success"},
        {DFU_UPDATE_FAIL_STR, u8"升级失败", u8"Upgrade Fail"},

        // DFU page: firmware information list
        {DFU_PROGRAM_VERSION_STR, u8"固件版本：", u8"Firmware Version: "},
        {DFU_PROGRAM_ADDR_STR, u8"固件地址：", u8"Firmware Address: "},
        {DFU_PROGRAM_SIZE_STR, u8"固件大小：", u8"Firmware Size: "},
        {DFU_FILE_SIZE_STR, u8"固件总大小：", u8"Total firmware size: "},
        {DFU_FILE_CRC_STR, u8"固件校验码：", u8"Firmware CRC32: "},
        {DFU_HASH_VALUE_STR, u8"哈希值: ", u8"Hash: "},
        {DFU_PROGRAM_HEAD_SIZE_STR, u8"头信息大小：", u8"Header Size: "},
        {DFU_PG_PROTECT_TLV_SIZE_STR, u8"保护 TLV 大小：", u8"Protected TLV Size: "},
        {DFU_PG_FLAGS_STR, u8"信息标志：", u8"Flags: "},
        {DFU_PG_PAD1_STR, u8"PAD：", u8"PAD: "},

        // DFU page: file and selection messages
        {LOAD_SUCCESS_STR, u8"加载成功！", u8"Load success!"},
        {LOAD_FAIL_STR, u8"加载失败！", u8"Load failed!"},
        {NO_LOAD_UDF_PROGRAM_STR, u8"未加载程序文件，请先加载程序文件！",
         u8"No program file is loaded, please load the program file first!"},
        {DFU_PROGRAM_FILE_ERR_STR, u8"固件程序文件格式有误或损坏！",
         u8"The firmware program file format is incorrect or corrupted!"},
        {DFU_RELOAD_PROGRAM_STR, u8"重载程序", u8"Reload Program"},
        {DFU_PROGRAM_CHANGE_STR, u8"程序文件已经变更", u8"The program file has changed"},
        {DUF_PROGRAM_LOSE_STR, u8"程序原始文件已经不存在，是否要使用已载入的缓存程序？",
         u8"The original program file no longer exists. Do you want to use the loaded cache "
         u8"program?"},
        {NO_SEL_USB_DEV_STR, u8"未选择 USB 设备，请先连接 USB 设备并选择 USB 设备！",
         u8"No USB device is selected, please connect the USB device and select the USB device "
         u8"first!"},
        {DFU_OUTPUT_EXE_FAIL_STR, u8"生成失败!", u8"Generation failure!"},

        // DFU page: log of device operations
        {SUCCESS_STR, u8"成功", u8"Success"},
        {FAIL_STR, u8"失败", u8"Fail"},
        {READ_STR, u8"读取", u8"Read"},
        {USB_OPEN_STR, u8"打开 USB 连接", u8"Open USB"},
        {USB_OPEN_FAIL_STR, u8"打开失败，USB 设备被占用或不存在。",
         u8"The USB device is occupied or does not exist."},
        {USB_CLOSE_STR, u8"关闭 USB 连接", u8"Close USB"},
        {CHECK_DEVICE_STR, u8"检查设备连接", u8"Checking Device Connections"},
        {DEVICE_UNKNOWN_STR, u8"未知设备", u8"Unknown device"},
        {DEVICE_NO_REPORT_STR, u8"设备未响应", u8"The device does not respond"},
        {DEVICE_COM_FAIL_STR, u8"通信失败", u8"Failure of communication"},
        {IN_DFU_MODE_STR, u8"进入固件升级模式", u8"Enter DFU mode"},
        {OUT_DFU_MODE_STR, u8"退出固件升级模式", u8"Exit DFU mode"},
        {CHECK_VERSION_STR, u8"确认升级固件信息", u8"Confirm the firmware upgrade information"},
        {CHECK_DFU_AREA_STR, u8"固件信息", u8"Firmware Information"},
        {START_DFU_STR, u8"开始升级固件程序", u8"Start device firmware upgrade"},
        {CMD_SEND_SUCCESS_STR, u8"发送成功", u8"Send successfully"},
        {CMD_SEND_FAIL_STR, u8"发送失败", u8"Send Fail"},
        {CMD_EXECUTED_SUCCESS_STR, u8"执行成功", u8"Executed successfully"},
        {CMD_EXECUTED_FAIL_STR, u8"执行失败", u8"Executed failure"},
        {DFU_TRANS_STR, u8"下载固件程序", u8"Download Firmware program"},
        {DFU_FAIL_INDEX_STR, u8"下载失败位置", u8"Download failure Location"},
        {DFU_FINISH_STR, u8"下载完成，校验结果", u8"Download completed, verify the result"},
        {WAIT_DEV_RESTART_STR, u8"等待设备初始化 ...", u8"Wait for device initialization ..."},
        {TIMEOUT_FAIL_STR, u8"超时失败！", u8"Timeout failure!"},
        {RETURN_NOT_TOLD_APART_STR, u8"另一设备也已返回，无法分辨哪个是本设备",
         u8"Another device came back too: which one is this device cannot be told"},

        // DFU page: why a device operation could not begin
        {OPEN_NO_DEVICE_STR, u8"列表中没有符合设置的 USB 设备",
         u8"No listed USB device matches the settings"},
        {OPEN_NO_ANSWER_STR, u8"没有设备应答连接检查", u8"No device answered the connection check"},
        {OPEN_PATH_REFUSED_STR, u8"设备路径不是 HID 接口",
         u8"The device path is not a HID interface"},
        {OPEN_BUSY_STR, u8"设备正被其他程序使用", u8"The device is in use by another program"},
        {OPEN_LOCK_FAIL_STR, u8"无法使用接口锁所在的文件夹",
         u8"The folder of the interface lock cannot be used"},
        {OPEN_GONE_STR, u8"设备已不存在", u8"The device is no longer present"},
        {OPEN_PERMISSION_STR, u8"没有打开设备的权限", u8"No permission to open the device"},
        {OPEN_REFUSED_STR, u8"HID 库无法打开设备", u8"The HID library could not open the device"},
        {OPEN_PERMISSION_HINT_STR,
         u8"系统拒绝访问 %1。keltodfu 软件包的 udev 规则 %2 允许登录用户访问设备的 hidraw "
         u8"节点：请安装该软件包（或把设备的厂商和产品标识加入该规则），然后重新插拔设备。",
         u8"The system refused access to %1. The udev rule %2 of the keltodfu package gives the "
         u8"logged-in user access to the device's hidraw nodes: install the package (or add the "
         u8"device's identifiers to that rule), then replug the device."},
        {SECTOR_LIMIT_STR, u8"固件需要 %1 个扇区，超过设备可编号的 %2 个，请选择更大的设备缓存大小",
         u8"The firmware needs %1 sectors, more than the %2 the device can number; choose a larger "
         u8"device buffer size"},
        {SETTINGS_INVALID_STR, u8"设置无效", u8"Invalid settings"},
        {INTERVAL_INVALID_STR, u8"设置无效：传输间隔 %1 ms 不能为负数",
         u8"Invalid settings: the transfer interval %1 ms cannot be negative"},
        {SECTOR_SIZE_INVALID_STR, u8"设置无效：设备缓存大小 %1 字节必须大于 0",
         u8"Invalid settings: the device buffer size %1 bytes must be above 0"},
        {NO_IMAGE_STR, u8"没有可用的固件", u8"No firmware loaded"},
        {DFU_STOPPED_AT_STR, u8"升级已停止（停在 %1%）", u8"Upgrade stopped at %1 %"},
        {DFU_STOPPED_IN_WAIT_STR, u8"升级已停止（在等待设备初始化时）",
         u8"Upgrade stopped while waiting for the device"},
        {DEVICE_OP_RUNNING_STR, u8"上一个设备操作仍在进行，请稍后再试",
         u8"The previous device operation is still running; please try again shortly"},
    };
    // Every caller gets the one shared vector by const reference, valid until the program ends.
    // Nothing writes to it after the initialiser, which is what lets texts() read it from any
    // thread.
    return table;
}
