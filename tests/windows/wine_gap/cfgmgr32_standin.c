/* A test fixture for a gap in Wine 8, not part of any program: Wine's
 * cfgmgr32.dll lacks CM_Get_Device_Interface_PropertyW and answers
 * CM_Get_Device_Interface_ListW with a stub, both of which hidapi's Windows
 * backend needs to start (Windows has them). This DLL, put beside a program
 * and chosen with WINEDLLOVERRIDES=cfgmgr32=n,b, serves the interface list,
 * its size and the instance-id property over SetupAPI, and forwards every
 * other function the programs import to setupapi.dll, where Wine keeps them
 * (cfgmgr32_standin.def). */
/* This DLL is cfgmgr32: its functions are defined here, not imported. */
#define _CFGMGR32_
#include <windows.h>
/* After windows.h, which they need. */
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <stdlib.h>
#include <string.h>

/* {78a1c341-4539-11d3-b88d-00c04fad5171} 256: DEVPKEY_Device_InstanceId. */
static const DEVPROPKEY kInstanceId = {
    {0x78a1c341, 0x4539, 0x11d3, {0xb8, 0x8d, 0x00, 0xc0, 0x4f, 0xad, 0x51, 0x71}}, 256};

/* The present interfaces of `guid` as one REG_MULTI_SZ list: each path and its
 * terminator, then one more. Returns the count of characters; `out` of
 * `capacity` characters receives it when it is large enough (NULL: count only). */
static ULONG interfaceList(const GUID* guid, WCHAR* out, ULONG capacity, BOOL* fits) {
    ULONG needed = 1;
    ULONG at = 0;
    *fits = TRUE;
    HDEVINFO set = SetupDiGetClassDevsW(guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVICE_INTERFACE_DATA iface;
        iface.cbSize = sizeof iface;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, guid, i, &iface); ++i) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &iface, NULL, 0, &size, NULL);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                continue;
            SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = calloc(1, size);
            if (!detail)
                continue;
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, NULL, NULL)) {
                const ULONG len = (ULONG)wcslen(detail->DevicePath) + 1;
                needed += len;
                if (out && at + len < capacity) {
                    memcpy(out + at, detail->DevicePath, len * sizeof(WCHAR));
                    at += len;
                } else {
                    *fits = FALSE;
                }
            }
            free(detail);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    if (out && at < capacity)
        out[at] = L'\0';
    else
        *fits = FALSE;
    return needed;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG len, LPGUID guid, DEVINSTID_W device,
                                                    ULONG flags) {
    (void)flags;
    if (!len || !guid)
        return CR_INVALID_POINTER;
    if (device)
        return CR_INVALID_DEVICE_ID; /* hidapi asks for every device */
    BOOL fits;
    *len = interfaceList(guid, NULL, 0, &fits);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID guid, DEVINSTID_W device, PZZWSTR buffer,
                                               ULONG len, ULONG flags) {
    (void)flags;
    if (!guid || !buffer)
        return CR_INVALID_POINTER;
    if (device)
        return CR_INVALID_DEVICE_ID;
    BOOL fits;
    interfaceList(guid, buffer, len, &fits);
    return fits ? CR_SUCCESS : CR_BUFFER_SMALL;
}

CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(LPCWSTR path, const DEVPROPKEY* key,
                                                   DEVPROPTYPE* type, PBYTE buffer, PULONG size,
                                                   ULONG flags) {
    (void)flags;
    if (!path || !key || !type || !size)
        return CR_INVALID_POINTER;
    if (memcmp(key, &kInstanceId, sizeof kInstanceId) != 0)
        return CR_NO_SUCH_VALUE;
    HDEVINFO set = SetupDiCreateDeviceInfoList(NULL, NULL);
    if (set == INVALID_HANDLE_VALUE)
        return CR_FAILURE;
    CONFIGRET result = CR_NO_SUCH_DEVICE_INTERFACE;
    SP_DEVICE_INTERFACE_DATA iface;
    iface.cbSize = sizeof iface;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    WCHAR id[MAX_DEVICE_ID_LEN + 1];
    if (SetupDiOpenDeviceInterfaceW(set, path, 0, &iface) &&
        (SetupDiGetDeviceInterfaceDetailW(set, &iface, NULL, 0, NULL, &info) ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER) &&
        SetupDiGetDeviceInstanceIdW(set, &info, id, MAX_DEVICE_ID_LEN + 1, NULL)) {
        const ULONG bytes = (ULONG)((wcslen(id) + 1) * sizeof(WCHAR));
        *type = DEVPROP_TYPE_STRING;
        if (!buffer || *size < bytes) {
            result = CR_BUFFER_SMALL;
        } else {
            memcpy(buffer, id, bytes);
            result = CR_SUCCESS;
        }
        *size = bytes;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}
