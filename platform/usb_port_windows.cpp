#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwctype>
#include <vector>

#include "usb_port.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

// The device node that serves a device interface path.
bool deviceNodeOfInterface(const std::wstring& path, DEVINST& node) {
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (SetupDiOpenDeviceInterfaceW(set, path.c_str(), 0, &iface)) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
        if (size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            std::vector<unsigned char> buf(size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            SP_DEVINFO_DATA info{};
            info.cbSize = sizeof info;
            if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &info)) {
                node = info.DevInst;
                found = true;
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Upper-cased, since instance ids are compared without regard to case.
std::wstring instanceId(DEVINST node) {
    wchar_t buf[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, buf, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS)
        return {};
    std::wstring id(buf);
    for (wchar_t& c : id)
        c = wchar_t(std::towupper(c));
    return id;
}

// The USB device above a HID node: its parent is the device itself, or one
// of its interfaces ("USB\VID_x&PID_y&MI_02\...") whose parent is. Nothing
// but USB nodes lies between; a Bluetooth device behind a USB radio reaches
// the radio's node only through others, and the radio's port is not its own.
bool usbDeviceAbove(DEVINST node, DEVINST& device) {
    for (int hop = 0; hop < 2; ++hop) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return false;
        const std::wstring id = instanceId(parent);
        if (id.compare(0, 4, L"USB\\") != 0)
            return false;
        if (id.find(L"&MI_") == std::wstring::npos) {
            device = parent;
            return true;
        }
        node = parent;
    }
    return false;
}

// A string property as UTF-16 text followed by at least two terminators, so
// that a REG_MULTI_SZ that the driver left unterminated still ends.
bool registryProperty(DEVINST node, ULONG property, ULONG wantedType, std::vector<wchar_t>& text) {
    ULONG type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0 || size > 65536)
        return false;
    text.assign(size / sizeof(wchar_t) + 2, L'\0');
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, text.data(), &size, 0) !=
        CR_SUCCESS)
        return false;
    return type == wantedType;
}

std::vector<std::string> locationPaths(DEVINST node) {
    std::vector<std::string> paths;
    std::vector<wchar_t> text;
    if (!registryProperty(node, CM_DRP_LOCATION_PATHS, REG_MULTI_SZ, text))
        return paths;
    for (const wchar_t* p = text.data(); *p != L'\0';) {
        const std::wstring one(p);
        paths.push_back(utf8Of(one));
        p += one.size() + 1;
    }
    return paths;
}

std::string locationInformation(DEVINST node) {
    std::vector<wchar_t> text;
    if (!registryProperty(node, CM_DRP_LOCATION_INFORMATION, REG_SZ, text))
        return {};
    return utf8Of(std::wstring(text.data()));
}

}  // namespace

UsbPortLook usbPortOfHidPath(const std::string& hidPath) {
    // Only a device interface path ("\\?\hid#...") names a node in the device tree.
    std::wstring path;
    if (hidPath.compare(0, 4, "\\\\?\\") != 0 || !utf8ToWide(hidPath, path) ||
        path.find(L'\0') != std::wstring::npos)
        return {};
    DEVINST hid = 0;
    DEVINST device = 0;
    if (!deviceNodeOfInterface(path, hid) || !usbDeviceAbove(hid, device))
        return {};
    return {usbPortFromLocationStrings(locationPaths(device), locationInformation(device)), false};
}

void* loadedSymbol(const char* name) {
    const HMODULE self = GetModuleHandleW(nullptr);
    if (self == nullptr || name == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(self, name));
}

}  // namespace platform
