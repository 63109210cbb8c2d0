// The settings fields: their rules while the user types and when an edit
// finishes, and how the page shows its values. Every accepted change goes
// into the settings store at once; the page's own changes are made with the
// field's signals blocked, so they are never taken for user edits.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "config_keys.h"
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
    connect(usb_vid_edit, &QLineEdit::textChanged, this,
            [this] { onUsbIdEdited(usb_vid_edit, usb_vid, cfg::USB_VID, false); });
    connect(usb_vid_edit, &QLineEdit::editingFinished, this,
            [this] { onUsbIdEdited(usb_vid_edit, usb_vid, cfg::USB_VID, true); });
    connect(usb_pid_edit, &QLineEdit::textChanged, this,
            [this] { onUsbIdEdited(usb_pid_edit, usb_pid, cfg::USB_PID, false); });
    connect(usb_pid_edit, &QLineEdit::editingFinished, this,
            [this] { onUsbIdEdited(usb_pid_edit, usb_pid, cfg::USB_PID, true); });
    connect(trans_wait_edit, &QLineEdit::textChanged, this, [this] { onTransWaitEdited(false); });
    connect(trans_wait_edit, &QLineEdit::editingFinished, this,
            [this] { onTransWaitEdited(true); });
    connect(usb_filter_edit, &QLineEdit::textChanged, this, &DfuFaceDlg::onFilterEdited);
    connect(usb_filter_edit, &QLineEdit::editingFinished, this, &DfuFaceDlg::onFilterEdited);
    connect(buff_size_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DfuFaceDlg::onBuffSizeChosen);
    connect(device_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DfuFaceDlg::onDeviceChosen);
    connect(restart_radio, &QRadioButton::clicked, this, [this] { onCompletionClicked(0); });
    connect(exit_dld_radio, &QRadioButton::clicked, this, [this] { onCompletionClicked(1); });
    connect(out_mode_check, &QCheckBox::clicked, this, &DfuFaceDlg::onOutModeClicked);
    connect(out_title_edit, &QLineEdit::textChanged, this, &DfuFaceDlg::onTitleEdited);
    connect(out_title_edit, &QLineEdit::editingFinished, this, &DfuFaceDlg::onTitleFinished);
}

void DfuFaceDlg::onUsbIdEdited(QLineEdit* field, int& value, const char* key, bool finished) {
    int taken = 0;
    if (!finished) {
        // An unacceptable text loses its last character until it is acceptable.
        const NumberFieldTyped typed = numberFieldTyped(field->text(), USB_ID_FIELD);
        if (typed.text != field->text())
            setTextQuietly(field, typed.text);
        taken = typed.value;
    } else if (auto v = numberFieldValue(field->text(), USB_ID_FIELD)) {
        taken = *v;
    } else {
        setTextQuietly(field, numberFieldText(value, USB_ID_FIELD));
        return;
    }
    if (taken == value)
        return;
    value = taken;
    gol.face_cfg->setIntCfg(key, taken);
    findUsbDeviceView();
}

void DfuFaceDlg::onTransWaitEdited(bool finished) {
    int taken = 0;
    if (!finished) {
        const NumberFieldTyped typed = numberFieldTyped(trans_wait_edit->text(), TRANS_WAIT_FIELD);
        if (typed.text != trans_wait_edit->text())
            setTextQuietly(trans_wait_edit, typed.text);
        taken = typed.value;
    } else if (auto v = numberFieldValue(trans_wait_edit->text(), TRANS_WAIT_FIELD)) {
        taken = *v;
    } else {
        setTextQuietly(trans_wait_edit, numberFieldText(trans_wait, TRANS_WAIT_FIELD));
        return;
    }
    if (taken == trans_wait)
        return;
    trans_wait = taken;
    gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, taken);
}

void DfuFaceDlg::onFilterEdited() {
    const QString text = usb_filter_edit->text();
    if (text == usb_filter)
        return;
    usb_filter = text;
    gol.face_cfg->setStrCfg(cfg::USB_FILTER, text);
    findUsbDeviceView();
}

void DfuFaceDlg::onBuffSizeChosen(int index) {
    if (index < 0)
        return;
    const int size = buffSizeOfIndex(index);
    if (size == device_buff_size)
        return;
    device_buff_size = size;
    gol.face_cfg->setIntCfg(cfg::DFU_BUUF_SIZE, size);
}

void DfuFaceDlg::onCompletionClicked(int mode) {
    if (mode == dld_completed_mode)
        return;
    dld_completed_mode = mode;
    gol.face_cfg->setIntCfg(cfg::DFU_COMPLETES_MODE, mode);
}

void DfuFaceDlg::onOutModeClicked(bool checked) {
    const int mode = checked ? 1 : 0;
    if (mode == out_exe_mode)
        return;
    out_exe_mode = mode;
    gol.face_cfg->setIntCfg(cfg::DFU_EXE_OUT_MODE, mode);
}

void DfuFaceDlg::onTitleEdited(const QString& text) {
    const QString kept = text.isEmpty() ? QString() : cleanTitle(text);
    if (!kept.isEmpty() && kept != out_exe_title) {
        out_exe_title = kept;
        gol.face_cfg->setStrCfg(cfg::DFU_OUT_EXE_TITLE, kept);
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
    out_exe_title = QString::fromLatin1(DEFAULT_OUT_EXE_TITLE);
    gol.face_cfg->setStrCfg(cfg::DFU_OUT_EXE_TITLE, out_exe_title);
    setTextQuietly(out_title_edit, out_exe_title);
}

void DfuFaceDlg::showFieldValues() {
    setTextQuietly(usb_vid_edit, numberFieldText(usb_vid, USB_ID_FIELD));
    setTextQuietly(usb_pid_edit, numberFieldText(usb_pid, USB_ID_FIELD));
    setTextQuietly(usb_filter_edit, usb_filter);
    setTextQuietly(trans_wait_edit, numberFieldText(trans_wait, TRANS_WAIT_FIELD));
    {
        // Shows the entry for the stored size; the size itself stays as stored.
        const QSignalBlocker block(buff_size_box);
        buff_size_box->setCurrentIndex(buffSizeIndexFor(device_buff_size));
    }
    {
        const QSignalBlocker blockRestart(restart_radio);
        const QSignalBlocker blockExit(exit_dld_radio);
        (dld_completed_mode == 1 ? exit_dld_radio : restart_radio)->setChecked(true);
    }
    {
        const QSignalBlocker block(out_mode_check);
        out_mode_check->setChecked(out_exe_mode == 1);
    }
    setTextQuietly(out_title_edit, out_exe_title);
}
