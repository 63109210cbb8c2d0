// hidapi's C interface served by simulated devices: by the bus of this
// process, or, when KELTODFU_SIM_SOCKET names a keltodfu-sim socket, by
// that bus (see simHidBackend). Built into the simulator library only, never into a shipped
// program.
#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "sim_hid_backend.h"

struct hid_device_ {
    uint32_t handle = 0;
    bool nonblocking = false;  // only hid_read looks at it
};

namespace {

// The text of the last failed open on this thread, as hid_error(NULL) gives it.
std::wstring& lastOpenError() {
    thread_local std::wstring text = L"Success";
    return text;
}

std::wstring utf8ToWide(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
            out += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((n & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        out += ok ? wchar_t(cp) : wchar_t(0xFFFD);
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}

wchar_t* wideCopy(const std::string& utf8) {
    std::wstring w = utf8ToWide(utf8);
    auto* p = static_cast<wchar_t*>(std::calloc(w.size() + 1, sizeof(wchar_t)));
    if (p)
        std::wmemcpy(p, w.c_str(), w.size());
    return p;
}

// An enumerated interface with what hidapi's structure has no field for: the
// port, told by keltodfu_sim_interface_port. The structure comes first, so
// that the box is freed through it.
struct InfoBox {
    hid_device_info info;
    uint32_t magic;
    char port[64];
};
constexpr uint32_t INFO_MAGIC = 0x4B504F52;

hid_device_info* newInfo(const SimInterfaceInfo& i) {
    auto* box = static_cast<InfoBox*>(std::calloc(1, sizeof(InfoBox)));
    if (!box)
        return nullptr;
    box->magic = INFO_MAGIC;
    if (i.port.size() < sizeof box->port)
        std::memcpy(box->port, i.port.data(), i.port.size());
    hid_device_info* d = &box->info;
    d->path = strdup(i.path.c_str());
    d->vendor_id = i.vid;
    d->product_id = i.pid;
    d->serial_number = wideCopy(i.serial);
    d->release_number = i.release;
    d->manufacturer_string = wideCopy(i.manufacturer);
    d->product_string = wideCopy(i.product);
    d->usage_page = i.usage_page;
    d->usage = i.usage;
    d->interface_number = i.interface_number;
    d->bus_type = HID_API_BUS_USB;
    return d;
}

int copyString(hid_device* dev, int which, wchar_t* out, size_t maxlen) {
    if (!dev || !out || maxlen == 0)
        return -1;
    std::string text;
    if (!simHidBackend().deviceString(dev->handle, which, text))
        return -1;
    std::wstring w = utf8ToWide(text);
    std::wcsncpy(out, w.c_str(), maxlen);
    out[maxlen - 1] = L'\0';
    return 0;
}

// A system whose HID layer cannot start, for tests: hidapi's enumeration and
// open start it first and give nothing when it fails.
bool initFails() {
    const char* why = std::getenv("KELTODFU_SIM_HID_INIT_FAILS");
    if (!why || !*why)
        return false;
    lastOpenError() = utf8ToWide(why);
    return true;
}

}  // namespace

extern "C" {

int HID_API_EXPORT hid_init(void) {
    return initFails() ? -1 : 0;
}
int HID_API_EXPORT hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short vendor_id,
                                                     unsigned short product_id) {
    std::vector<SimInterfaceInfo> list;
    if (initFails() || !simHidBackend().enumerate(vendor_id, product_id, list))
        return nullptr;
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const SimInterfaceInfo& i : list) {
        hid_device_info* d = newInfo(i);
        if (!d)
            break;
        *tail = d;
        tail = &d->next;
    }
    return head;
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* hid_open_path(const char* path) {
    if (!path || initFails())
        return nullptr;
    int error = 0;
    uint32_t h = simHidBackend().open(path, &error);
    if (h == 0) {
        // As hidapi's hidraw backend: the global error names the path and
        // the system's reason, and errno keeps the number.
        lastOpenError() = L"Failed to open a device with path '" + utf8ToWide(path) + L"': " +
                          utf8ToWide(std::strerror(error));
        errno = error;
        return nullptr;
    }
    auto* dev = new hid_device_;
    dev->handle = h;
    return dev;
}

HID_API_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                                    const wchar_t* serial_number) {
    hid_device_info* all = hid_enumerate(vendor_id, product_id);
    hid_device* dev = nullptr;
    for (hid_device_info* d = all; d && !dev; d = d->next) {
        if (serial_number && (!d->serial_number || std::wcscmp(serial_number, d->serial_number)))
            continue;
        dev = hid_open_path(d->path);
    }
    hid_free_enumeration(all);
    return dev;
}

int HID_API_EXPORT hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (!dev || !data || length == 0)
        return -1;
    return simHidBackend().write(dev->handle, data, length);
}

int HID_API_EXPORT hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                    int milliseconds) {
    if (!dev || !data || length == 0)
        return -1;
    return simHidBackend().read(dev->handle, data, length, milliseconds);
}

int HID_API_EXPORT hid_read(hid_device* dev, unsigned char* data, size_t length) {
    if (!dev)
        return -1;
    return hid_read_timeout(dev, data, length, dev->nonblocking ? 0 : -1);
}

int HID_API_EXPORT hid_set_nonblocking(hid_device* dev, int nonblock) {
    if (!dev)
        return -1;
    dev->nonblocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT hid_send_feature_report(hid_device*, const unsigned char*, size_t) {
    return -1;
}
int HID_API_EXPORT hid_get_feature_report(hid_device*, unsigned char*, size_t) {
    return -1;
}
int HID_API_EXPORT hid_get_input_report(hid_device*, unsigned char*, size_t) {
    return -1;
}

void HID_API_EXPORT hid_close(hid_device* dev) {
    if (!dev)
        return;
    simHidBackend().close(dev->handle);
    delete dev;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* s, size_t maxlen) {
    return copyString(dev, 0, s, maxlen);
}
int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* s, size_t maxlen) {
    return copyString(dev, 1, s, maxlen);
}
int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* s, size_t maxlen) {
    return copyString(dev, 2, s, maxlen);
}
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device*, int, wchar_t*, size_t) {
    return -1;
}

// Not used by the project; hidapi's answer for "unavailable".
struct hid_device_info HID_API_EXPORT* hid_get_device_info(hid_device*) {
    return nullptr;
}

// The port of an interface this library enumerated, which has no system node
// to read it from: its length, 0 when the port is unknown, -1 for an
// interface it did not enumerate. The transport asks for it by name.
extern "C" HID_API_EXPORT int keltodfu_sim_interface_port(const hid_device_info* info, char* buf,
                                                          size_t size) {
    if (!info || !buf)
        return -1;
    const auto* box = reinterpret_cast<const InfoBox*>(info);
    if (box->magic != INFO_MAGIC)
        return -1;
    const size_t n = strnlen(box->port, sizeof box->port);
    if (n >= size)
        return -1;
    std::memcpy(buf, box->port, n);
    return int(n);
}

// Report descriptors of simulated interfaces, which have no sysfs node: the
// transport asks for this function by name and finds it only in this library.
extern "C" HID_API_EXPORT int keltodfu_sim_report_descriptor(const char* path, unsigned char* buf,
                                                             size_t size) {
    if (!path || !buf)
        return -1;
    std::vector<SimInterfaceInfo> all;
    if (!simHidBackend().enumerate(0, 0, all))
        return -1;
    for (const SimInterfaceInfo& i : all) {
        if (i.path != path)
            continue;
        // A vendor collection of 63-byte input and output reports, with report
        // identifier 10 when the interface numbers its reports.
        std::vector<unsigned char> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
        if (i.report_ids)
            d.insert(d.end(), {0x85, 0x0A});
        d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81,
                           0x02, 0x09, 0x01, 0x91, 0x02, 0xC0});
        if (d.size() > size)
            return -1;
        std::memcpy(buf, d.data(), d.size());
        return int(d.size());
    }
    return -1;
}

HID_API_EXPORT const wchar_t* hid_error(hid_device* dev) {
    if (!dev)
        return lastOpenError().c_str();
    return L"simulated hidapi: call failed";
}

HID_API_EXPORT const struct hid_api_version* hid_version(void) {
    static const hid_api_version v = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                      HID_API_VERSION_PATCH};
    return &v;
}

HID_API_EXPORT const char* hid_version_str(void) {
    return HID_API_VERSION_STR "-sim";
}

}  // extern "C"
