// The settings fields: their rules while the user types and when an edit
// finishes, and how the page shows its values. Every accepted change goes
// into the settings store at once; the page's own changes are made with the
// field's signals blocked, so they are never taken for user edits.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "dfu_face_dlg.h"
#include "face_rules.h"
#include "gol.h"

namespace {

void setTextQuietly(QLineEdit* field, const QString& text) {
    const QSignalBlocker block(field);
    field->setText(text);
}

}  // namespace

void DfuFaceDlg::connectFields() {
    // A number field: its rule while the user types and when the edit
    // finishes; the identifiers also list the devices anew.
    auto number = [this](QLineEdit* field, int FaceSettings::*value, NumberFieldRule rule,
                         bool relist) {
        connect(field, &QLineEdit::textChanged, this,
                [=] { onNumberEdited(field, value, rule, false, relist); });
        connect(field, &QLineEdit::editingFinished, this,
                [=] { onNumberEdited(field, value, rule, true, relist); });
    };
    number(usb_vid_edit, &FaceSettings::usb_vid, USB_ID_FIELD, true);
    number(usb_pid_edit, &FaceSettings::usb_pid, USB_ID_FIELD, true);
    number(trans_wait_edit, &FaceSettings::trans_wait, TRANS_WAIT_FIELD, false);
    connect(usb_filter_edit, &QLineEdit::textChanged, this, &DfuFaceDlg::onFilterEdited);
    connect(usb_filter_edit, &QLineEdit::editingFinished, this, &DfuFaceDlg::onFilterEdited);
    connect(buff_size_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DfuFaceDlg::onBuffSizeChosen);
    connect(device_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DfuFaceDlg::onDeviceChosen);
    connect(restart_radio, &QRadioButton::clicked, this, [this] { onCompletionClicked(0); });
    connect(exit_dld_radio, &QRadioButton::clicked, this, [this] { onCompletionClicked(1); });
    connect(out_mode_check, &QCheckBox::clicked, this, &DfuFaceDlg::onOutModeClicked);
    connect(out_target_box, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const auto t = updater_export::Target(out_target_box->itemData(index).toInt());
        refreshExportTargets();
        if (t == settings_.out_exe_target)
            return;
        settings_.out_exe_target = t;
        storeSettings();
    });
    connect(out_title_edit, &QLineEdit::textChanged, this, &DfuFaceDlg::onTitleEdited);
    connect(out_title_edit, &QLineEdit::editingFinished, this, &DfuFaceDlg::onTitleFinished);
}

void DfuFaceDlg::storeSettings() {
    settings_.store(*gol.face_cfg);
}

void DfuFaceDlg::onNumberEdited(QLineEdit* field, int FaceSettings::*value,
                                const NumberFieldRule& rule, bool finished, bool relist) {
    int taken = 0;
    if (!finished) {
        // An unacceptable text loses its last character until it is acceptable.
        const NumberFieldTyped typed = numberFieldTyped(field->text(), rule);
        if (typed.text != field->text())
            setTextQuietly(field, typed.text);
        taken = typed.value;
    } else if (auto v = numberFieldValue(field->text(), rule)) {
        taken = *v;
    } else {
        setTextQuietly(field, numberFieldText(settings_.*value, rule));
        return;
    }
    if (taken == settings_.*value)
        return;
    settings_.*value = taken;
    storeSettings();
    if (relist)
        findUsbDeviceView();
}

void DfuFaceDlg::onFilterEdited() {
    const QString text = usb_filter_edit->text();
    if (text == settings_.usb_filter)
        return;
    settings_.usb_filter = text;
    storeSettings();
    findUsbDeviceView();
}

void DfuFaceDlg::onBuffSizeChosen(int index) {
    if (index < 0)
        return;
    const int size = buff_size_box->itemData(index).toInt();
    if (size <= 0 || size == settings_.device_buff_size)
        return;
    settings_.device_buff_size = size;
    storeSettings();
}

void DfuFaceDlg::onCompletionClicked(int mode) {
    if (mode == settings_.dld_completed_mode)
        return;
    settings_.dld_completed_mode = mode;
    storeSettings();
}

void DfuFaceDlg::onOutModeClicked(bool checked) {
    const int mode = checked ? 1 : 0;
    if (mode == settings_.out_exe_mode)
        return;
    settings_.out_exe_mode = mode;
    storeSettings();
}

void DfuFaceDlg::onTitleEdited(const QString& text) {
    const QString kept = text.isEmpty() ? QString() : cleanTitle(text);
    if (!kept.isEmpty() && kept != settings_.out_exe_title) {
        settings_.out_exe_title = kept;
        storeSettings();
    }
    // Characters removed or cut: the field shows what was kept (nothing,
    // when nothing remained; the title then stays as it was).
    if (kept.size() < text.size()) {
        const int cursor = std::min(out_title_edit->cursorPosition(), int(kept.size()));
        setTextQuietly(out_title_edit, kept);
        out_title_edit->setCursorPosition(cursor);
    }
}

void DfuFaceDlg::onTitleFinished() {
    if (!out_title_edit->text().isEmpty())
        return;
    settings_.out_exe_title = QString::fromLatin1(DEFAULT_OUT_EXE_TITLE);
    storeSettings();
    setTextQuietly(out_title_edit, settings_.out_exe_title);
}

void DfuFaceDlg::showFieldValues() {
    const FaceSettings& s = settings_;
    setTextQuietly(usb_vid_edit, numberFieldText(s.usb_vid, USB_ID_FIELD));
    setTextQuietly(usb_pid_edit, numberFieldText(s.usb_pid, USB_ID_FIELD));
    setTextQuietly(usb_filter_edit, s.usb_filter);
    setTextQuietly(trans_wait_edit, numberFieldText(s.trans_wait, TRANS_WAIT_FIELD));
    {
        // The size shown is the size stored: one that is no entry of the list
        // becomes an entry of its own, in order (outside the entries' range,
        // runs refuse it and say why).
        const QSignalBlocker block(buff_size_box);
        buff_size_box->clear();
        const int used = s.device_buff_size;
        bool listed = false;
        for (int i = 0; i < BUFF_SIZE_ENTRIES; ++i) {
            const int size = buffSizeOfIndex(i);
            if (!listed && used < size) {
                buff_size_box->addItem(QString::number(used), used);
                listed = true;
            }
            listed = listed || used == size;
            buff_size_box->addItem(QString::number(size), size);
        }
        if (!listed)
            buff_size_box->addItem(QString::number(used), used);
        buff_size_box->setCurrentIndex(buff_size_box->findData(used));
    }
    {
        const QSignalBlocker blockRestart(restart_radio);
        const QSignalBlocker blockExit(exit_dld_radio);
        (s.dld_completed_mode == 1 ? exit_dld_radio : restart_radio)->setChecked(true);
    }
    {
        const QSignalBlocker block(out_mode_check);
        out_mode_check->setChecked(s.out_exe_mode == 1);
    }
    {
        const QSignalBlocker block(out_target_box);
        out_target_box->setCurrentIndex(out_target_box->findData(int(s.out_exe_target)));
    }
    setTextQuietly(out_title_edit, s.out_exe_title);
}
