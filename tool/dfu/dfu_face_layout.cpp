// The page's controls, their object names, fonts and sizes, and captions.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "dfu_face_dlg.h"
#include "font.h"
#include "language_control.h"
#include "my_qcombo_box.h"
#include "scroll_style.h"
#include "text_ids.h"

namespace {

template <typename W>
W* make(QWidget* parent, const char* name, int pointSize = 10, bool bold = false) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    // Set on every control: one with a style sheet of its own no longer
    // inherits the page's font.
    QFont f = Font::windowFont(pointSize);
    f.setBold(bold);
    w->setFont(f);
    return w;
}

QLabel* rightLabel(QWidget* parent, const char* name, int minWidth) {
    auto* l = make<QLabel>(parent, name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(minWidth);
    return l;
}

void setTextColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

// Rows of one height whatever their letters: a Chinese line's fallback font
// is taller than a Latin one, and a list of mixed rows cannot be sized to
// whole lines.
class EvenRowDelegate : public QStyledItemDelegate {
public:
    EvenRowDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), row_height_(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(row_height_);
        return s;
    }

private:
    int row_height_;
};

// Gives `list` rows of one height and a height of exactly `rows` of them: a
// fixed pixel height cuts the last visible line in half.
void showWholeRows(QListWidget* list, int rows) {
    int row = 0;
    for (const QString& sample : {QStringLiteral("Xg"), QString(QChar(0x56FA))}) {
        list->addItem(sample);
        row = std::max(row, list->sizeHintForRow(0));
        list->clear();
    }
    list->setItemDelegate(new EvenRowDelegate(row, list));
    list->setFixedHeight(rows * row + 2 * list->frameWidth());
}

}  // namespace

void DfuFaceDlg::buildLayout() {
    setObjectName(QStringLiteral("dfuFace"));
    setFont(Font::windowFont(10));
    resize(1067, 612);

    auto* page = new QVBoxLayout(this);
    page->setObjectName(QStringLiteral("dfuFaceLayout"));
    page->setContentsMargins(5, 5, 5, 5);

    // USB settings.
    usb_setting_box = make<QGroupBox>(this, "usbSettingBox");
    usb_setting_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(usb_setting_box);
    grid->setObjectName(QStringLiteral("usbSettingBoxLayout"));
    grid->setContentsMargins(5, 2, 5, 5);

    auto* config = new QHBoxLayout;
    config->setObjectName(QStringLiteral("usbCconfigLayout"));
    config->setSpacing(0);
    usb_vid_label = rightLabel(usb_setting_box, "usbVidlabel", 80);
    usb_vid_edit = make<QLineEdit>(usb_setting_box, "usbVidLineEdit", 10, true);
    usb_pid_label = rightLabel(usb_setting_box, "usbPidLabel", 80);
    usb_pid_edit = make<QLineEdit>(usb_setting_box, "usbPidLineEdit", 10, true);
    usb_filter_label = rightLabel(usb_setting_box, "usbFilterLabel", 80);
    usb_filter_edit = make<QLineEdit>(usb_setting_box, "usbFilterLineEdit", 10, true);
    for (QWidget* w :
         {static_cast<QWidget*>(usb_vid_label), static_cast<QWidget*>(usb_vid_edit),
          static_cast<QWidget*>(usb_pid_label), static_cast<QWidget*>(usb_pid_edit),
          static_cast<QWidget*>(usb_filter_label), static_cast<QWidget*>(usb_filter_edit)})
        config->addWidget(w);
    for (QLineEdit* e : {usb_vid_edit, usb_pid_edit, usb_filter_edit})
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addLayout(config, 0, 0);

    buff_size_label = rightLabel(usb_setting_box, "devBuffSizeLabel", 120);
    buff_size_box = make<QComboBox>(usb_setting_box, "devBuffSizeCBox");
    buff_size_box->setMaximumWidth(80);
    buff_size_box->setStyleSheet(QString::fromLatin1(scroll_bar_content));
    size_label = make<QLabel>(usb_setting_box, "sizeLabel");
    grid->addWidget(buff_size_label, 0, 1);
    grid->addWidget(buff_size_box, 0, 2);
    grid->addWidget(size_label, 0, 3);

    auto* devRow = new QHBoxLayout;
    devRow->setObjectName(QStringLiteral("usbDevLayout"));
    devRow->setSpacing(0);
    usb_device_label = rightLabel(usb_setting_box, "usbDeviceLabel", 80);
    device_box = make<QComboBox>(usb_setting_box, "usbDeviceCBox", 10, true);
    device_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // It takes the row's room; a long device name never widens the window
    // (the opened list is as wide as its longest name).
    device_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_box->setMinimumContentsLength(10);
    device_box->setStyleSheet(QString::fromLatin1(scroll_bar_content));
    devRow->addWidget(usb_device_label);
    devRow->addWidget(device_box, 1);
    grid->addLayout(devRow, 1, 0);

    trans_wait_label = rightLabel(usb_setting_box, "transWaitLabel", 120);
    trans_wait_edit = make<QLineEdit>(usb_setting_box, "transWaitLineEdit");
    trans_wait_edit->setMaximumWidth(80);
    wait_label = make<QLabel>(usb_setting_box, "waitLabel");
    grid->addWidget(trans_wait_label, 1, 1);
    grid->addWidget(trans_wait_edit, 1, 2);
    grid->addWidget(wait_label, 1, 3);
    grid->setColumnStretch(0, 1);
    page->addWidget(usb_setting_box);

    // Program.
    program_box = make<QGroupBox>(this, "programGBox");
    program_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* programLayout = new QVBoxLayout(program_box);
    programLayout->setContentsMargins(5, 2, 5, 5);
    programLayout->setSpacing(7);
    auto* pathRow = new QHBoxLayout;
    pathRow->setObjectName(QStringLiteral("programPathLayout"));
    program_path_edit = make<QLineEdit>(program_box, "programPathLineEdit");
    program_path_edit->setReadOnly(true);
    program_path_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    load_program_bt = make<QPushButton>(program_box, "loadProgramBt", 10, true);
    load_program_bt->setMinimumWidth(120);
    load_program_bt->setMaximumWidth(200);
    pathRow->addWidget(program_path_edit);
    pathRow->addWidget(load_program_bt);
    programLayout->addLayout(pathRow);
    program_info_list = make<QListWidget>(program_box, "programInfoListWidget");
    program_info_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    program_info_list->setStyleSheet(QString::fromLatin1(scroll_bar_content));
    // A horizontal scroll bar would cover the fourth line: long lines are
    // elided instead and carry their whole text as a tooltip.
    program_info_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    program_info_list->setTextElideMode(Qt::ElideRight);
    showWholeRows(program_info_list, 4);
    programLayout->addWidget(program_info_list);
    page->addWidget(program_box);

    // Functions.
    fun_box = make<QGroupBox>(this, "funGroupBox");
    fun_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* funLayout = new QVBoxLayout(fun_box);
    funLayout->setContentsMargins(5, 2, 5, 5);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("funButtonLayout"));
    get_version_bt = make<QPushButton>(fun_box, "getVersionBt");
    restart_device_bt = make<QPushButton>(fun_box, "restartDeviceBt");
    in_boot_bt = make<QPushButton>(fun_box, "inBootButton");
    out_boot_bt = make<QPushButton>(fun_box, "outBootButton");
    for (QPushButton* b : {get_version_bt, restart_device_bt, in_boot_bt, out_boot_bt})
        buttons->addWidget(b);
    buttons->addStretch();
    funLayout->addLayout(buttons);
    auto* outRow = new QHBoxLayout;
    outRow->setObjectName(QStringLiteral("outExeLayout"));
    output_exe_bt = make<QPushButton>(fun_box, "outputDfuExeBt");
    out_mode_check = make<QCheckBox>(fun_box, "selOutCheckBox");
    out_mode_check->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    out_title_label = rightLabel(fun_box, "outExeTitleLabel", 120);
    setTextColour(out_title_label, QPalette::WindowText, QColor(0, 0, 255));
    out_title_edit = make<QLineEdit>(fun_box, "outExeTitleLineEdit");
    out_title_edit->setMaxLength(128);
    // The system of the exported updater.
    out_target_box = make<QComboBox>(fun_box, "outExeTargetBox");
    for (auto t : {updater_export::Target::Linux, updater_export::Target::Windows})
        out_target_box->addItem(QString::fromLatin1(updater_export::targetTitle(t)), int(t));
    out_target_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    outRow->addWidget(output_exe_bt);
    outRow->addWidget(out_target_box);
    outRow->addWidget(out_mode_check);
    outRow->addWidget(out_title_label);
    outRow->addWidget(out_title_edit, 1);
    funLayout->addLayout(outRow);
    page->addWidget(fun_box);

    // Completion choice, result and start.
    auto* control = new QHBoxLayout;
    control->setObjectName(QStringLiteral("controlLayout"));
    restart_radio = make<QRadioButton>(this, "restartRadioButton");
    exit_dld_radio = make<QRadioButton>(this, "exitDldRadioButton");
    update_ret_label = make<QLabel>(this, "updateRetLabel", 12);
    update_ret_label->setAlignment(Qt::AlignCenter);
    update_ret_label->setMinimumWidth(120);
    start_update_bt = make<QPushButton>(this, "startUpdateBt", 14);
    start_update_bt->setMinimumWidth(160);
    // Captions never shrink below their text: a window too narrow for them
    // grows instead of cutting them off.
    for (QWidget* w : {static_cast<QWidget*>(restart_radio), static_cast<QWidget*>(exit_dld_radio)})
        w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // One above the other: side by side, the English captions alone would
    // make the window wider than a small screen.
    auto* completion = new QVBoxLayout;
    completion->setObjectName(QStringLiteral("completionLayout"));
    completion->setSpacing(0);
    completion->addWidget(restart_radio);
    completion->addWidget(exit_dld_radio);
    control->addLayout(completion);
    control->addStretch();
    control->addWidget(update_ret_label);
    control->addWidget(start_update_bt);
    page->addLayout(control);

    log_view = make<QPlainTextEdit>(this, "plainTextEdit");
    log_view->setReadOnly(true);
    log_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_view->setStyleSheet(QString::fromLatin1(scroll_bar_content));
    // The log takes the room the window has; at the smallest window two of
    // its tallest lines, the steps' titles, in either script.
    {
        QTextDocument sample;
        sample.setDefaultFont(log_view->font());
        sample.setDocumentMargin(log_view->document()->documentMargin());
        sample.setHtml(QStringLiteral("<b><font size=4>1.Xg %1</font></b><br>"
                                      "<b><font size=4>2.Xg %1</font></b>")
                           .arg(QChar(0x56FA)));
        log_view->setMinimumHeight(int(std::ceil(sample.size().height())) +
                                   2 * log_view->frameWidth());
    }
    // A log that showed its last line still shows it when the window
    // shrinks; one the user scrolled back stays where it is.
    QScrollBar* logBar = log_view->verticalScrollBar();
    connect(logBar, &QScrollBar::valueChanged, this,
            [this, logBar](int value) { log_at_end_ = value == logBar->maximum(); });
    connect(logBar, &QScrollBar::rangeChanged, this, [this, logBar](int, int maximum) {
        if (log_at_end_)
            logBar->setValue(maximum);
    });
    // The export's line that opens its folder is a link.
    log_view->viewport()->setMouseTracking(true);
    log_view->viewport()->installEventFilter(this);
    page->addWidget(log_view, 1);

    progress_bar = make<QProgressBar>(this, "progressBar");
    progress_bar->setTextVisible(false);
    progress_bar->setMaximumHeight(15);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    page->addWidget(progress_bar);

    // Fixed labels, the same in both languages.
    usb_vid_label->setText(QStringLiteral("USB VID 0x"));
    usb_pid_label->setText(QStringLiteral("USB PID 0x"));
    size_label->setText(QStringLiteral("Bytes"));
    wait_label->setText(QStringLiteral("ms"));
}

void DfuFaceDlg::replaceSelectors() {
    // Each selector is looked up again by the caller's pointer: the new one
    // takes its place, name and limits.
    if (auto* box = MyQComboBox::replace(device_box)) {
        device_box = box;
        connect(box, &MyQComboBox::clicked, this, &DfuFaceDlg::findUsbDeviceView);
    }
    if (auto* box = MyQComboBox::replace(buff_size_box))
        buff_size_box = box;
    // A template put beside the tool while it runs is offered when the list opens.
    if (auto* box = MyQComboBox::replace(out_target_box)) {
        out_target_box = box;
        for (auto t : {updater_export::Target::Linux, updater_export::Target::Windows})
            box->addItem(QString::fromLatin1(updater_export::targetTitle(t)), int(t));
        connect(box, &MyQComboBox::clicked, this, &DfuFaceDlg::refreshExportTargets);
    }
}

void DfuFaceDlg::setCaptions(int code) {
    auto str = [code](const char* id) {
        const QString key = QString::fromLatin1(id);
        return code == LGM_EN ? LanguageControl::getEnglishStr(key)
                              : LanguageControl::getChineseStr(key);
    };
    usb_setting_box->setTitle(str(txt::USB_SETTING_STR));
    usb_filter_label->setText(str(txt::USB_PATH_FILTER_STR));
    buff_size_label->setText(str(txt::DFU_DEV_BUFF_SIZE_STR));
    usb_device_label->setText(str(txt::USB_DEVICE_NAME_STR));
    trans_wait_label->setText(str(txt::DFU_USB_MIN_MS_STR));
    program_box->setTitle(str(txt::DFU_PROGRAM_SETTING_STR));
    load_program_bt->setText(str(txt::DFU_LOAD_PROGRAM_STR));
    fun_box->setTitle(str(txt::DFU_FUNCTION_STR));
    get_version_bt->setText(str(txt::DFU_GET_VERSION_STR));
    restart_device_bt->setText(str(txt::DFU_END_STR));
    in_boot_bt->setText(str(txt::DFU_IN_BOOT));
    out_boot_bt->setText(str(txt::DFU_OUT_BOOT));
    output_exe_bt->setText(str(txt::DFU_OUTPUT_EXE_STR));
    out_mode_check->setText(str(txt::DFU_OUT_EXE_MODE_STR));
    out_title_label->setText(str(txt::DFU_OUT_EXE_TITLE_STR));
    restart_radio->setText(str(txt::DFU_OVER_RESTART_STR));
    exit_dld_radio->setText(str(txt::DFU_OVER_OUT_DLD_STR));
    fitResultLabel(code);
}
