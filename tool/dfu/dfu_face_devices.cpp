// The device list: which interfaces match, which one is selected, and the
// check that one is before a device operation.
#include <QComboBox>
#include <QSignalBlocker>
#include <QThread>

#include <chrono>
#include <thread>

#include "dfu_face_dlg.h"
#include "face_rules.h"
#include "font.h"
#include "gol.h"
#include "hid_device_control.h"
#include "text_ids.h"

namespace {

// The log's line for a HID layer that cannot start, with the system's reason.
QString hidLayerFailureText(const std::string& why) {
    return (gol.str(txt::HID_LAYER_FAILED_STR) + QString::fromStdString(why)).toHtmlEscaped();
}

}  // namespace

void DfuFaceDlg::findUsbDeviceView() {
    if (!usb_ctrl)
        return;  // not set up yet
    find_dev = false;
    // An empty list from a HID layer that cannot start (hidapi under Wine)
    // would look like a bus without devices: the log says why, once.
    std::string why;
    const bool layerFails = !HidDeviceList::hidLayerStarts(why);
    if (layerFails && !hid_failure_told_) {
        hid_failure_told_ = true;
        printLogView(Font::formatColor(hidLayerFailureText(why), QColor(200, 0, 0)));
    }
    QStringList names;
    if (deviceList().setHidDeviceId(usbIdForTransport(settings_.usb_vid),
                                    usbIdForTransport(settings_.usb_pid),
                                    settings_.usb_filter.toStdString())) {
        for (const std::string& name : usb_ctrl->findUsbDevice())
            names << QString::fromStdString(name);
    } else {
        // A filter the transport refuses (too long) matches nothing; the
        // transport's list of the previous filter must not stay selectable.
        usb_ctrl->setSelectIndexDevice(-1);
    }

    const QSignalBlocker block(device_box);
    device_box->clear();
    device_box->addItems(names);
    // The empty list itself says that nothing can be listed.
    device_box->setPlaceholderText(layerFails ? gol.str(txt::NO_HID_LAYER_STR) : QString());
    // Where each device is plugged in tells identical boards apart.
    const std::vector<DeviceEntry>& entries = deviceList().entries();
    for (int i = 0; i < names.size() && size_t(i) < entries.size(); ++i) {
        const DeviceEntry& e = entries[size_t(i)];
        const QString where = e.port.empty() ? QString::fromStdString(e.path)
                                             : QStringLiteral("port %1\n%2")
                                                   .arg(QString::fromStdString(e.port),
                                                        QString::fromStdString(e.path));
        device_box->setItemData(i, where, Qt::ToolTipRole);
    }
    if (!names.isEmpty()) {
        // The device is remembered by name; of several with that name the first.
        int index = names.indexOf(settings_.usb_device);
        if (index < 0) {
            index = 0;
            settings_.usb_device = names.front();
            storeSettings();
        }
        usb_ctrl->setSelectIndexDevice(index);
        device_box->setCurrentIndex(index);
    }
    find_dev = true;
}

void DfuFaceDlg::onDeviceChosen(int index) {
    if (index < 0 || !usb_ctrl)
        return;
    usb_ctrl->setSelectIndexDevice(index);
    const QString name = QString::fromStdString(deviceList().getIndexDeviceName(index));
    if (name == settings_.usb_device)
        return;
    settings_.usb_device = name;
    storeSettings();
}

HidDeviceList& DfuFaceDlg::deviceList() {
    return usb_ctrl->list_ctrl;
}

bool DfuFaceDlg::refindDevice() {
    if (QThread::currentThread() == thread()) {
        findUsbDeviceView();
        return true;
    }
    find_dev = false;
    emit device_find();
    // Bounded, so that a worker never hangs on a window that stopped serving it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!find_dev) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool DfuFaceDlg::checkDeviceSelect() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (usb_ctrl && usb_ctrl->check_select())
            return true;
        refindDevice();
    }
    std::string why;
    const QString text =
        HidDeviceList::hidLayerStarts(why)
            ? gol.str(txt::NO_SEL_USB_DEV_STR)
            : hidLayerFailureText(why);
    printLogView(Font::formatColor(text, QColor(200, 0, 0)), true);
    return false;
}
