// The DFU page's device list against devices on the simulated bus of this
// process: matching, the remembered device, refreshes from the fields, the
// opened selector and a worker, and the selection check.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "gol.h"
#include "hid_device_control.h"
#include "main_dlg.h"
#include "my_qcombo_box.h"
#include "page_fixture.h"
#include "text_ids.h"

namespace {

// Looked up by object name; the tests dereference the result without a null check, so a renamed
// box fails them with a crash.
QComboBox* deviceBox(DfuFaceDlg& page) {
    return page.findChild<QComboBox*>(QStringLiteral("usbDeviceCBox"));
}

// Item texts in list order, so comparisons also check the order.
QStringList entries(QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The names the transport gives for the default identifiers and filter.
QStringList listedNames() {
    // A separate control with its own default settings asks the simulated bus directly, giving a
    // reference list to compare with the page's box.
    HidDeviceControl ctrl;
    QStringList names;
    for (const std::string& n : ctrl.findUsbDevice())
        names << QString::fromStdString(n);
    return names;
}

// Replaces the whole text by selecting all and inserting, as typing over it would, rather than
// with setText.
void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->insert(text);
}

}  // namespace

// init and cleanup give each test, and each data row, a fresh fixture, so no page or setting
// carries over; devices are added through static PageFixture calls before or after the page
// starts.
class DfuFaceDevicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // Two matching devices and one on another interface.
    void addThree() {
        // The default filter skips Gamma on interface 0, which is why only two names are listed;
        // the filter &MI_00 later lists Gamma alone.
        PageFixture::addDevice("product=Alpha");
        PageFixture::addDevice("product=Beta");
        PageFixture::addDevice("product=Gamma,interface=0");
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    void remembered_data() {
        QTest::addColumn<int>("storedIndex");  // -1: a name no device carries
        QTest::addColumn<int>("selected");
        QTest::addRow("remembered second device") << 1 << 1;
        QTest::addRow("remembered first device") << 0 << 0;
        QTest::addRow("unknown name falls back to the first") << -1 << 0;
    }

    void remembered() {
        QFETCH(int, storedIndex);
        QFETCH(int, selected);
        addThree();
        const QStringList names = listedNames();
        QCOMPARE(names.size(), 2);
        QVERIFY(names[0].contains("Alpha") && names[1].contains("Beta"));
        const QString stored = storedIndex < 0 ? QStringLiteral("Gone") : names[storedIndex];
        // The name is stored before start so the page reads it while starting; the selection is
        // then mirrored in the settings, the configuration, the transport's list and both
        // selection checks.
        gol.face_cfg->setStrCfg(cfg::USB_DEV, stored);
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.find_dev);
        QComboBox* box = deviceBox(page);
        QCOMPARE(entries(box), names);
        QCOMPARE(box->currentIndex(), selected);
        QCOMPARE(page.settings().usb_device, names[selected]);
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::USB_DEV), std::optional<QString>(names[selected]));
        QCOMPARE(page.usb_ctrl->list_ctrl.selectIndex(), selected);
        QVERIFY(page.usb_ctrl->check_select());
        QVERIFY(page.checkDeviceSelect());
    }

    void emptyListKeepsTheNameAndRefusesOperations() {
        // With nothing listed the remembered name stays in the settings and the configuration
        // rather than being cleared.
        gol.face_cfg->setStrCfg(cfg::USB_DEV, QStringLiteral("Remembered"));
        DfuFaceDlg& page = fx->start();
        QCOMPARE(deviceBox(page)->count(), 0);
        QCOMPARE(page.settings().usb_device, QStringLiteral("Remembered"));
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::USB_DEV), std::optional<QString>("Remembered"));
        // The seeded "old" line is gone after the check, so the failed check clears the log before
        // writing its message.
        page.printLogView(QStringLiteral("old"));
        QVERIFY(!page.checkDeviceSelect());
        QCOMPARE(page.logView()->toPlainText(),
                 QString::fromUtf8(u8"未选择 USB 设备，请先连接 USB 设备并选择 USB 设备！"));
    }

    // A HID layer that cannot start leaves the list empty: the list says
    // so, the log says why once however often the list is refreshed, and a
    // device operation names that reason, not a missing selection.
    void aHidLayerThatCannotStartIsToldOnce() {
        addThree();
        // Set before start, so the start-up lookup and the two refreshes make three failed
        // lookups, yet the reason is logged once; unsetting it lets the next refresh list two
        // devices.
        qputenv("KELTODFU_SIM_HID_INIT_FAILS", "no HID service");
        DfuFaceDlg& page = fx->start();
        page.findUsbDeviceView();
        page.findUsbDeviceView();
        const QString told = gol.str(txt::HID_LAYER_FAILED_STR) + QStringLiteral("no HID service");
        QCOMPARE(page.logView()->toPlainText().count(told), 1);
        QCOMPARE(deviceBox(page)->count(), 0);
        QCOMPARE(deviceBox(page)->placeholderText(), gol.str(txt::NO_HID_LAYER_STR));
        QVERIFY(!page.checkDeviceSelect());
        QCOMPARE(page.logView()->toPlainText(), told);
        qunsetenv("KELTODFU_SIM_HID_INIT_FAILS");
        page.findUsbDeviceView();
        QCOMPARE(deviceBox(page)->count(), 2);
        QVERIFY(deviceBox(page)->placeholderText().isEmpty());
    }

    void selectionCheckFindsADeviceThatAppeared() {
        DfuFaceDlg& page = fx->start();
        // The transport's own check fails on the empty list, but the page's check looks again and
        // selects the device added after start.
        QVERIFY(!page.usb_ctrl->check_select());
        PageFixture::addDevice("product=Late");
        QVERIFY(page.checkDeviceSelect());
        QVERIFY(page.settings().usb_device.contains("Late"));
    }

    void fieldsRefreshTheList() {
        addThree();
        PageFixture::addDevice("vid=1234,product=Other");
        DfuFaceDlg& page = fx->start();
        QCOMPARE(deviceBox(page)->count(), 2);
        // The typed VID refreshes the list and is read as hex, 0x1234, leaving only the Other
        // device, which becomes the selection; the PID C078 then matches nothing.
        retype(page.findChild<QLineEdit*>("usbVidLineEdit"), QStringLiteral("1234"));
        QCOMPARE(page.settings().usb_vid, 0x1234);
        QCOMPARE(entries(deviceBox(page)).size(), 1);
        QVERIFY(deviceBox(page)->itemText(0).contains("Other"));
        QVERIFY(page.settings().usb_device.contains("Other"));
        retype(page.findChild<QLineEdit*>("usbPidLineEdit"), QStringLiteral("C078"));
        QCOMPARE(deviceBox(page)->count(), 0);

        retype(page.findChild<QLineEdit*>("usbVidLineEdit"), QStringLiteral("046D"));
        retype(page.findChild<QLineEdit*>("usbPidLineEdit"), QStringLiteral("C077"));
        // With these identifiers and the filter &MI_00, only Gamma, the interface-0 device, is
        // listed, and the filter is stored in the settings and the configuration.
        retype(page.findChild<QLineEdit*>("usbFilterLineEdit"), QStringLiteral("&MI_00"));
        QCOMPARE(page.settings().usb_filter, QStringLiteral("&MI_00"));
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::USB_FILTER), std::optional<QString>("&MI_00"));
        QCOMPARE(deviceBox(page)->count(), 1);
        QVERIFY(deviceBox(page)->itemText(0).contains("Gamma"));
    }

    void filterTheTransportRefusesMatchesNothing() {
        addThree();
        DfuFaceDlg& page = fx->start();
        QVERIFY(page.usb_ctrl->check_select());
        // The transport refuses a 64-character filter, so the list empties and both checks fail
        // instead of matching everything.
        retype(page.findChild<QLineEdit*>("usbFilterLineEdit"), QString(64, 'x'));
        QCOMPARE(deviceBox(page)->count(), 0);
        QVERIFY(!page.usb_ctrl->check_select());
        QVERIFY(!page.checkDeviceSelect());
    }

    void openingTheSelectorRefreshesTheList() {
        DfuFaceDlg& page = fx->start();
        PageFixture::addDevice("product=Late");
        auto* box = qobject_cast<MyQComboBox*>(deviceBox(page));
        QVERIFY(box);
        QSignalSpy clicked(box, &MyQComboBox::clicked);
        // Opening the popup emits clicked and refreshes first, so Late, added after start, is
        // already listed.
        box->showPopup();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(box->count(), 1);  // listed before the list opened
        box->hidePopup();
    }

    // A box narrower than its longest entry opens its list that wide, then
    // gives the width back to its layout.
    void selectorListAsWideAsLongestEntry() {
        QWidget holder;
        auto* row = new QHBoxLayout(&holder);
        auto* old = new QComboBox(&holder);
        old->setObjectName(QStringLiteral("box"));
        old->setMaximumWidth(100);
        row->addWidget(old);
        row->addStretch();
        // replace swaps in a MyQComboBox with the old box's name and layout position; afterwards
        // the holder has only one combo box.
        auto* box = MyQComboBox::replace(old);
        QVERIFY(box);
        QCOMPARE(holder.findChildren<QComboBox*>().size(), 1);
        QCOMPARE(box->objectName(), QStringLiteral("box"));
        QCOMPARE(row->indexOf(box), 0);
        box->addItems({QStringLiteral("short"), QString(25, 'W')});
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QVERIFY(box->width() <= 100);
        const int needed = box->popupWidthNeeded();
        QVERIFY(needed > 100 && needed < 800);  // wider than the box, within the screen
        // Needed width is 20 plus the advance of the longest entry with two spaces appended, here
        // 25 'W's.
        QCOMPARE(needed, 20 + QFontMetrics(box->font()).horizontalAdvance(QString(25, 'W') + "  "));
        box->showPopup();
        QVERIFY(box->view()->window()->width() >= needed);
        box->hidePopup();
        QCOMPARE(box->maximumWidth(), 100);
        // After the popup closes, the maximum of 100 is back; QTRY lets the width shrink over
        // later events.
        QTRY_VERIFY(box->width() <= 100);
    }

    void choosingADeviceRemembersIt() {
        addThree();
        DfuFaceDlg& page = fx->start();
        const QStringList names = entries(deviceBox(page));
        // Choosing an entry saves it to the settings, the configuration and the transport's list.
        deviceBox(page)->setCurrentIndex(1);
        QCOMPARE(page.settings().usb_device, names[1]);
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::USB_DEV), std::optional<QString>(names[1]));
        QCOMPARE(page.usb_ctrl->list_ctrl.selectIndex(), 1);
    }

    void workerSelectsAnotherDevice() {
        addThree();
        DfuFaceDlg& page = fx->start();
        // The signal is emitted on another thread, so the page receives it through the event loop;
        // QTRY_COMPARE keeps that loop running until the box changes.
        std::thread worker([&page] { emit page.updated_device_selected(1); });
        worker.join();
        QTRY_COMPARE(deviceBox(page)->currentIndex(), 1);
        QCOMPARE(page.settings().usb_device, entries(deviceBox(page))[1]);
        QCOMPARE(page.usb_ctrl->list_ctrl.selectIndex(), 1);
    }

    void workerAsksForARefresh() {
        DfuFaceDlg& page = fx->start();
        QCOMPARE(deviceBox(page)->count(), 0);
        PageFixture::addDevice("product=Back");
        std::atomic<int> result{-1};
        // The main thread processes events in QTRY_COMPARE before joining, so any work
        // refindDevice leaves for the main thread can run while the worker waits.
        std::thread worker([&] { result = page.refindDevice() ? 1 : 0; });
        QTRY_COMPARE(result.load(), 1);
        worker.join();
        QCOMPARE(deviceBox(page)->count(), 1);
        QVERIFY(page.find_dev);
    }
};

// Same entry point as the other test program; the moc include follows for the Q_OBJECT class in
// this file.
QTEST_MAIN(DfuFaceDevicesTest)
#include "dfu_face_devices_test.moc"
