// Fonts, the pixel layout computed from text extents, and the drawn panels.
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <iterator>

#include "dialog_scale.h"
#include "keltodfu_dlg.h"
#include "qt_text.h"

namespace {

// The height is the character cell; the em is about seven eighths of it. The
// average width follows from the face.
QFont timesFont(int height, bool bold) {
    QFont f(QStringLiteral("Times New Roman"));
    // The pixel size is seven eighths of the requested cell height, and never below 1. At 100 %
    // scale a height of 20 gives 17 pixels and 30 gives 26.
    f.setPixelSize(std::max(1, height * 7 / 8));
    f.setBold(bold);
    return f;
}

// Draws `text` at (x, y) as its top-left corner; returns its width.
int drawAt(QPainter& p, int x, int y, const QString& text, const QFont& f, const QColor& c) {
    p.setFont(f);
    p.setPen(c);
    QFontMetrics fm(f);
    // drawText takes a baseline, so the ascent is added to make y the top of the text. Callers add
    // the returned advance to x to place the next piece.
    p.drawText(x, y + fm.ascent(), text);
    return fm.horizontalAdvance(text);
}

}  // namespace

void CCKeltoDfuDlg::createFonts() {
    // Must run before layoutControls and any painting, since both measure and draw with these
    // fonts. At 120 DPI the scale is 100 and scaled(25) stays 25; at a DPI outside the switch the
    // scale is 75 and scaled(25) becomes 18 by integer division.
    scale_percent_ = dialogScalePercent(logicalDpiX());
    auto scaled = [this](int v) { return v * scale_percent_ / 100; };
    font_small_ = timesFont(scaled(20), false);
    font_small_bold_ = timesFont(scaled(20), true);
    font_medium_ = timesFont(scaled(25), false);
    font_medium_bold_ = timesFont(scaled(25), true);
    font_large_ = timesFont(scaled(30), false);
    font_large_bold_ = timesFont(scaled(30), true);
}

void CCKeltoDfuDlg::layoutControls() {
    // 460 x 140 dialog units of the dialog's font.
    const QFontMetrics dfm(font());
    // The horizontal unit is the average letter width, rounded. If the 52 letters measure 364
    // pixels, 364 / 26 is 14, plus 1 is 15, and halved is 7.
    const int baseX = (dfm.horizontalAdvance(
                           QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           26 +
                       1) /
                      2;
    const int baseY = dfm.height();
    // A dialog unit is a quarter of that width and an eighth of the line height, so with 7 and 16
    // the starting size is 805 by 280. Both values only grow below.
    int W = 460 * baseX / 4;
    int H = 140 * baseY / 8;

    setWindowTitle(QString::fromStdString(loaded_.title));
    device_list_->setFont(font_small_bold_);
    version_button_->setFont(font_small_);
    start_button_->setFont(font_medium_bold_);

    const QString t3 = qtText(TXT_READ_DEVICE_VERSION);
    const int cx3 = dfm.horizontalAdvance(t3), cy3 = dfm.height();
    // The version box and the button share this width: the label plus 32 pixels, and at least 160.
    const int w1 = std::max(cx3 + 32, 160);
    // The firmware panel's two lines and the hash line need their own room.
    const int panelLine = QFontMetrics(font_medium_bold_).height();
    // The first term is the bottom of the version button (its top cy3 + 27 plus its height cy3 +
    // 10), and the second is the bottom of the firmware panel plus a gap. With cy3 at 16 and a
    // panel line of 20 these are 69 and 64, so the hash line starts at 69 and the device row at
    // 99.
    const int hashTop = std::max(2 * cy3 + 37, 10 + 2 * panelLine + 14);
    const int y = hashTop + 30;

    // The hash line and the settings line must fit the width.
    const int hashWidth =
        QFontMetrics(font_medium_bold_).horizontalAdvance(qtText(TXT_HASH) + ": ") +
        QFontMetrics(font_small_).horizontalAdvance(QString(64, QLatin1Char('f'))) + 20;
    // The hash line runs from 10 to x1 - 10, which makes it W - w1 - 30 wide. This keeps the
    // label, sixty-four small characters and 20 pixels of margin inside it.
    W = std::max(W, hashWidth + w1 + 30);

    const int x1 = W - w1 - 10;
    // The corners are inclusive, so the box is w1 wide and cy3 + 10 tall, starting 10 pixels from
    // the top.
    version_box_ = QRect(QPoint(x1, 10), QPoint(x1 + w1 - 1, cy3 + 20 - 1));
    firmware_panel_ = QRect(10, 10, x1 - 20, 2 * panelLine + 7);
    version_button_->setGeometry(x1, cy3 + 27, w1, cy3 + 10);
    version_button_->setText(t3);
    hash_line_ = QRect(10, hashTop, x1 - 20, panelLine + 4);

    const QString t6 = qtText(TXT_USB_DEVICE);
    const int w6 = std::max(dfm.horizontalAdvance(t6), 80);
    device_label_->setGeometry(10, y, w6, 25);
    device_label_->setText(t6);
    // The list fills the row from 10 pixels past the label to 10 pixels short of the right edge.
    device_list_->setGeometry(w6 + 20, y, W - w6 - 30, 25);
    const int y2 = y + 35;

    const QString t4 = qtText(TXT_START_UPGRADE);
    // The longer button text is picked by character count, and the first one wins on a tie; it is
    // then measured in the button's font. The extra 80 leaves room for the 24-pixel icon and
    // padding.
    const int w4 = std::max(
        QFontMetrics(font_medium_bold_)
                .horizontalAdvance(std::max(
                    t4, qtText(TXT_STOP_UPGRADE),
                    [](const QString& a, const QString& b) { return a.size() < b.size(); })) +
            80,
        120);
    const int x4 = W - w4 - 10;
    start_button_->setGeometry(x4, y2, w4, 40);
    start_button_->setText(t4);
    // The text colour is set through the palette so that the style still draws the button.
    QPalette pal = start_button_->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 200, 0));
    start_button_->setPalette(pal);
    start_button_->setIconSize(QSize(24, 24));
    percent_box_ = QRect(QPoint(x4 - 120, y2), QPoint(x4 - 1, y2 + 40 - 1));
    // Ends where the percent box begins, so the two never overlap.
    progress_bar_->setGeometry(10, y2, W - w4 - 140, 40);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #8c8c8c; background: white; }"
                       "QProgressBar::chunk { background-color: rgb(0, 200, 20); }"));
    // Below, H grows so that the log view keeps at least 200 pixels between the progress row and
    // the 30-pixel settings line.
    const int y3 = y2 + 50;
    // Room for several log lines even where the dialog units come out small.
    H = std::max(H, y3 + 200 + 30);
    log_view_->setGeometry(10, y3, W - 20, H - y3 - 30);
    settings_line_ = QRect(0, H - 30, W, 30);

    // The size is fixed, and every rectangle above assumes this exact W and H.
    setFixedSize(W, H);
    client_rect_ = QRect(0, 0, W, H);
}

void CCKeltoDfuDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanels(p);
}

void CCKeltoDfuDlg::paintPanels(QPainter& p) {
    // Version box.
    p.fillRect(version_box_, QColor(170, 255, 255));
    {
        // The version text is centred inside the box that was just filled.
        p.setFont(font_small_bold_);
        p.setPen(QColor(0, 0, 255));
        p.drawText(version_box_, Qt::AlignCenter, QString::fromLatin1(UPDATER_VERSION_TEXT));
    }
    paintFirmwarePanel(p);
    // Percent box.
    p.fillRect(percent_box_, palette().button());
    {
        p.setFont(font_large_bold_);
        p.setPen(Qt::black);
        // The percentage starts 24 pixels in from the box's left edge and is centred vertically;
        // progress_percent_ is shown as is, with a "%" appended.
        QRect r = percent_box_.adjusted(24, 0, 0, 0);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1%").arg(progress_percent_));
    }
    paintSettingsLine(p);
}

void CCKeltoDfuDlg::paintFirmwarePanel(QPainter& p) {
    const DfuProgram& img = loaded_.image;
    const QFont& f = font_medium_bold_;
    const int h1 = QFontMetrics(f).height();
    int x = 10, y = 10;
    // Each label and value is drawn right after the previous one, because the returned width is
    // added to x.
    x += drawAt(p, x, y, qtText(TXT_FW_VERSION) + QStringLiteral(": "), f, Qt::black);
    drawAt(p, x, y, QString::fromStdString(img.dfu_head.ih_ver.toText()), f, QColor(255, 85, 0));

    // The second line sits one line height plus 7 pixels below the first, which is why
    // firmware_panel_ is 2 * panelLine + 7 tall.
    y = 10 + h1 + 7;
    x = 10;
    x += drawAt(p, x, y, qtText(TXT_FW_SIZE) + QStringLiteral(": "), f, Qt::black);
    x += drawAt(p, x, y, QString::fromStdString(imageSizeText(img.file_datas_size, false)), f, QColor(255, 170, 0));
    x += drawAt(p, x, y, QString::fromStdString(imageSizeText(img.file_datas_size, true)), f, Qt::black);
    x += 20;
    x += drawAt(p, x, y, qtText(TXT_FW_CRC) + QStringLiteral(": "), f, Qt::black);
    // The CRC is zero-padded to eight hexadecimal digits and upper-cased. Upper-casing also turns
    // the prefix into "0X", so the replace restores "0x": 0x1a2b shows as 0x00001A2B.
    drawAt(p, x, y,
           QStringLiteral("0x%1")
               .arg(img.file_datas_crc32, 8, 16, QLatin1Char('0'))
               .toUpper()
               .replace(QStringLiteral("0X"), QStringLiteral("0x")),
           f, QColor(85, 0, 255));

    // Hash line: the digest the image carries; an image without one shows none.
    x = hash_line_.left();
    y = hash_line_.top();
    x += drawAt(p, x, y, qtText(TXT_HASH) + QStringLiteral(": "), f, Qt::black);
    const QString digest =
        img.pg_hash_str.empty() ? QStringLiteral("-") : QString::fromStdString(img.pg_hash_str);
    // drawAt places tops, not baselines, so the smaller digest font is pushed down by the
    // difference in ascents to share the label's baseline. Ascents of 18 and 14 move it down 4
    // pixels.
    const int below = QFontMetrics(f).ascent() - QFontMetrics(font_small_).ascent();
    drawAt(p, x, y + below, digest, font_small_, QColor(51, 102, 255));
}

void CCKeltoDfuDlg::paintSettingsLine(QPainter& p) {
    const payload::Settings& s = loaded_.settings;
    struct Segment {
        QString text;
        bool bold;
    };
    // Gives at least four upper-case digits, zero-padded: 0x483 becomes "0483", and wider values
    // keep all their digits.
    auto hex4 = [](int64_t v) {
        return QStringLiteral("%1").arg(qulonglong(v), 4, 16, QLatin1Char('0')).toUpper();
    };
    const Segment segs[] = {
        {QStringLiteral("| VID="), false},
        {hex4(s.usb_vid), true},
        {QStringLiteral(" | PID="), false},
        {hex4(s.usb_pid), true},
        {QStringLiteral(" | Filter="), false},
        {QString::fromStdString(s.usb_filter), true},
        {QStringLiteral(" | ") + qtText(TXT_BUFFER_SIZE) + QStringLiteral("="), false},
        {QStringLiteral("%1Bytes").arg(s.device_buff_size), true},
        {QStringLiteral(" | ") + qtText(TXT_MIN_INTERVAL) + QStringLiteral("="), false},
        {QStringLiteral("%1ms").arg(s.trans_wait), true},
        {QStringLiteral(" |"), false},
    };
    // A long filter is elided so that the line fits; the tooltip has it whole.
    Segment shown[std::size(segs)];
    // shown is the copy that may be elided, while segs stays whole to build settings_full_ and the
    // total width.
    std::copy(std::begin(segs), std::end(segs), shown);
    settings_full_.clear();
    int total = 0;
    for (const Segment& seg : segs) {
        settings_full_ += seg.text;
        // Each segment is measured in the font it will be drawn in: bold for values and regular
        // for labels.
        total += QFontMetrics(seg.bold ? font_medium_bold_ : font_medium_).horizontalAdvance(seg.text);
    }
    // This leaves five pixels of margin on each side, matching the start at left + 5 below.
    const int room = settings_line_.width() - 10;
    if (total > room) {
        const QFontMetrics fm(font_medium_bold_);
        // Only the filter, segment 5, is shortened, and by exactly the overflow: 40 pixels too
        // many against a 100-pixel filter leaves it 60. An overflow larger than the filter elides
        // it with a width of 0.
        const int filterRoom = fm.horizontalAdvance(shown[5].text) - (total - room);
        shown[5].text = fm.elidedText(shown[5].text, Qt::ElideRight, std::max(filterRoom, 0));
    }
    // Centres one regular line vertically in the 30-pixel strip at the bottom of the dialog.
    const int top = settings_line_.top() + (30 - QFontMetrics(font_medium_).height()) / 2;
    int x = settings_line_.left() + 5;
    for (const Segment& seg : shown)
        x += drawAt(p, x, top, seg.text, seg.bold ? font_medium_bold_ : font_medium_, Qt::black);
}
