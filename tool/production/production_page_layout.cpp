// The production page's controls, captions and tiles.
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "gol.h"
#include "log_html.h"
#include "production_page.h"
#include "record_file.h"
#include "text_ids.h"
#include "version_text.h"

// The layout is built first because reflashView writes into the labels buildLayout creates. The
// look timer is made here but not started: setWatching, setAuto and startRun start it.
ProductionPage::ProductionPage(DfuFaceDlg* dfu, QWidget* parent) : QWidget(parent), dfu_(dfu) {
    setObjectName(QStringLiteral("productionPage"));
    buildLayout();
    look_timer_ = new QTimer(this);
    connect(look_timer_, &QTimer::timeout, this, &ProductionPage::look);
    reflashView();
}

// Rows from top to bottom are the image, the record file, Start/Stop/Auto, the counters with
// Reset, the hidden message, and the scrollable tiles. The tiles area is the only part given
// stretch, so it takes any extra height.
void ProductionPage::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 6, 9, 6);
    auto* imageRow = new QHBoxLayout;
    image_label_ = new QLabel(this);
    image_label_->setObjectName(QStringLiteral("prodImageLabel"));
    // An ignored horizontal size hint keeps a long file name or version from widening the page;
    // the text is clipped instead.
    image_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    imageRow->addWidget(image_label_, 1);
    column->addLayout(imageRow);

    auto* recordRow = new QHBoxLayout;
    record_caption_ = new QLabel(this);
    record_label_ = new QLabel(this);
    record_label_->setObjectName(QStringLiteral("prodRecordLabel"));
    record_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Plain text, so a path holding characters such as '<' is shown as typed and not read as
    // markup.
    record_label_->setTextFormat(Qt::PlainText);
    record_bt_ = new QPushButton(this);
    record_bt_->setObjectName(QStringLiteral("prodRecordBt"));
    connect(record_bt_, &QPushButton::clicked, this, &ProductionPage::chooseRecordFile);
    recordRow->addWidget(record_caption_);
    recordRow->addWidget(record_label_, 1);
    recordRow->addWidget(record_bt_);
    column->addLayout(recordRow);

    auto* controls = new QHBoxLayout;
    start_bt_ = new QPushButton(this);
    start_bt_->setObjectName(QStringLiteral("prodStartBt"));
    stop_bt_ = new QPushButton(this);
    stop_bt_->setObjectName(QStringLiteral("prodStopBt"));
    auto_check_ = new QCheckBox(this);
    auto_check_->setObjectName(QStringLiteral("prodAutoCheck"));
    reset_bt_ = new QPushButton(this);
    reset_bt_->setObjectName(QStringLiteral("prodResetBt"));
    counts_label_ = new QLabel(this);
    counts_label_->setObjectName(QStringLiteral("prodCountsLabel"));
    // Rich text because showCounters fills the caption with bold, coloured numbers.
    counts_label_->setTextFormat(Qt::RichText);
    // startAll already shows any refusal in the message label, so its returned bool is dropped
    // here.
    connect(start_bt_, &QPushButton::clicked, this, [this] { startAll(); });
    connect(stop_bt_, &QPushButton::clicked, this, &ProductionPage::stopAll);
    // toggled is also the way back into setAuto when setAuto or stopAll changes the check box from
    // code.
    connect(auto_check_, &QCheckBox::toggled, this, &ProductionPage::setAuto);
    connect(reset_bt_, &QPushButton::clicked, this, &ProductionPage::resetCounters);
    controls->addWidget(start_bt_);
    controls->addWidget(stop_bt_);
    controls->addWidget(auto_check_);
    controls->addStretch(1);
    column->addLayout(controls);
    auto* counts = new QHBoxLayout;
    counts->addWidget(counts_label_);
    counts->addStretch(1);
    counts->addWidget(reset_bt_);
    column->addLayout(counts);

    message_label_ = new QLabel(this);
    message_label_->setObjectName(QStringLiteral("prodMessageLabel"));
    message_label_->setTextFormat(Qt::PlainText);
    message_label_->setWordWrap(true);
    message_label_->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    // The label stays hidden until showMessage gets non-empty text.
    message_label_->hide();
    column->addWidget(message_label_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("prodTilesArea"));
    scroll->setWidgetResizable(true);
    // There is no horizontal scrolling: placeTiles fits the number of columns to the visible width
    // instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tiles_box_ = new QWidget(scroll);
    auto* boxColumn = new QVBoxLayout(tiles_box_);
    boxColumn->setContentsMargins(4, 4, 4, 4);
    empty_label_ = new QLabel(tiles_box_);
    empty_label_->setStyleSheet(QStringLiteral("color: rgb(100, 100, 100);"));
    // The grid sits between the "no device" label and a stretch, with left/top alignment, so tiles
    // pack into the top-left corner.
    tiles_grid_ = new QGridLayout;
    tiles_grid_->setSpacing(6);
    tiles_grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxColumn->addWidget(empty_label_);
    boxColumn->addLayout(tiles_grid_);
    boxColumn->addStretch(1);
    scroll->setWidget(tiles_box_);
    column->addWidget(scroll, 1);
}

// Every caption is read again through gol.str. Each tile's device line is also redrawn, because
// its port caption is translated, and the image and counters follow. setRecordFile calls this to
// refresh the record label.
void ProductionPage::reflashView() {
    record_caption_->setText(gol.str(txt::PROD_RECORD_STR));
    record_bt_->setText(gol.str(txt::PROD_RECORD_CHOOSE_STR));
    start_bt_->setText(gol.str(txt::PROD_START_STR));
    stop_bt_->setText(gol.str(txt::PROD_STOP_STR));
    auto_check_->setText(gol.str(txt::PROD_AUTO_STR));
    reset_bt_->setText(gol.str(txt::PROD_RESET_STR));
    empty_label_->setText(gol.str(txt::PROD_NO_DEVICE_STR));
    // With no record file, the "none" caption is shown and the tooltip is cleared; otherwise the
    // label and the tooltip both hold the full path.
    record_label_->setText(record_path_.isEmpty() ? gol.str(txt::PROD_RECORD_NONE_STR)
                                                  : record_path_);
    record_label_->setToolTip(record_path_);
    for (auto& [key, slot] : slots_) {
        slot.tile->setLogCaption(gol.str(txt::PROD_LOG_STR));
        showDevice(slot);
    }
    showImage();
    showCounters();
}

void ProductionPage::showImage() {
    // A page without a DFU page, without a loaded image, or whose image reports not existing shows
    // the "no program loaded" text.
    const DfuProgram* image = dfu_ ? dfu_->dfu_program.get() : nullptr;
    if (!image || !image->isExist()) {
        image_label_->setText(gol.str(txt::NO_LOAD_UDF_PROGRAM_STR));
        return;
    }
    // Only the file name is shown, with the version from the image header's ih_ver as decimal
    // text; the full path goes to the tooltip.
    const QString name = QFileInfo(QString::fromStdString(image->file_path)).fileName();
    const QString version =
        QString::fromStdString(versionDecimalText(image->dfu_head.ih_ver.toBytes()));
    image_label_->setText(gol.str(txt::PROD_IMAGE_STR).arg(name, version));
    image_label_->setToolTip(QString::fromStdString(image->file_path));
}

void ProductionPage::showCounters() {
    // A count n and a colour c become a bold span. For example, 3 in a colour whose name() is
    // "#00aa00" gives <b style="color: #00aa00">3</b>.
    auto coloured = [](int n, const QColor& c) {
        return QStringLiteral("<b style=\"color: %1\">%2</b>").arg(c.name()).arg(n);
    };
    // The translated template is escaped before arg(), because the arguments are markup and arg()
    // escapes nothing. The placeholders %1, %2 and %3 receive the updated, failed and current
    // counts in that order.
    counts_label_->setText(gol.str(txt::PROD_COUNTS_STR)
                               .toHtmlEscaped()
                               .arg(coloured(updated_, ProductionTile::colourOf(
                                                           ProductionTile::State::Updated)),
                                    coloured(failed_, ProductionTile::colourOf(
                                                          ProductionTile::State::Failed)),
                                    coloured(current_, ProductionTile::colourOf(
                                                           ProductionTile::State::Current))));
}

void ProductionPage::resetCounters() {
    // Runs still going are counted into the fresh totals when they end.
    updated_ = failed_ = current_ = 0;
    showCounters();
}

void ProductionPage::showMessage(const QString& text) {
    message_label_->setText(text);
    // Empty text hides the label, which is what makes messageText report nothing.
    message_label_->setVisible(!text.isEmpty());
}

QString ProductionPage::messageText() const {
    return message_label_->isVisible() ? message_label_->text() : QString();
}

void ProductionPage::chooseRecordFile() {
    // A cancelled dialog returns an empty path, which is ignored here. Passing it on would switch
    // records off, since setRecordFile treats empty as "no file".
    const QString path = QFileDialog::getSaveFileName(
        this, gol.str(txt::PROD_RECORD_STR), record_path_, QString(), nullptr,
        QFileDialog::DontConfirmOverwrite);  // lines are appended: nothing is replaced
    if (!path.isEmpty())
        setRecordFile(path);
}

bool ProductionPage::setRecordFile(const QString& path) {
    // Running workers hold the raw pointer to the open record file (see startRun), so the file
    // can't be replaced while any run goes.
    if (runsGoing()) {
        showMessage(gol.str(txt::PROD_RECORD_BUSY_STR));
        return false;
    }
    // The new file is opened before the old one is dropped. A failed open leaves the previous file
    // and path in place, and an empty path leaves the pointer null, which turns records off.
    std::unique_ptr<platform::RecordFile> file;
    if (!path.isEmpty()) {
        file = std::make_unique<platform::RecordFile>();
        std::string error;
        if (!file->open(path.toStdString(), error)) {
            showMessage(gol.str(txt::PROD_RECORD_FAIL_STR).arg(path, QString::fromStdString(error)));
            return false;
        }
    }
    record_ = std::move(file);
    record_path_ = path;
    showMessage(QString());
    reflashView();
    return true;
}

void ProductionPage::showDevice(Slot& slot) {
    const DeviceEntry& e = slot.entry;
    // A device with a known port shows the translated port caption filled with the port; one
    // without a port shows its path.
    const QString place = e.port.empty() ? QString::fromStdString(e.path)
                                         : gol.str(txt::PROD_PORT_STR)
                                               .arg(QString::fromStdString(e.port));
    slot.tile->showDevice(QString::fromStdString(e.name), place, QString::fromStdString(e.serial));
}

std::vector<ProductionTile*> ProductionPage::tiles() const {
    // Tiles come back in grid order, which placeTiles sets to key order. Items that are not tiles
    // are skipped by qobject_cast.
    std::vector<ProductionTile*> out;
    for (int i = 0; i < tiles_grid_->count(); ++i)
        if (auto* t = qobject_cast<ProductionTile*>(tiles_grid_->itemAt(i)->widget()))
            out.push_back(t);
    return out;
}

ProductionTile* ProductionPage::tileAt(const std::string& port) const {
    // The first slot in key order whose entry has exactly this port wins; null when none does.
    for (const auto& [key, slot] : slots_)
        if (slot.entry.port == port)
            return slot.tile;
    return nullptr;
}

void ProductionPage::placeTiles() {
    const int spacing = tiles_grid_->spacing();
    // After setWidget, the tiles box's parent is the scroll area's viewport, so the columns fit
    // the visible width.
    const int width = tiles_box_->parentWidget() ? tiles_box_->parentWidget()->width() : this->width();
    // For example, with spacing 6, a viewport 700 wide and a tile WIDTH of 200: (700 - 4 + 6) /
    // 206 = 3 columns. A viewport narrower than one tile still gives 1.
    columns_ = std::max(1, (width - 4 + spacing) / (ProductionTile::WIDTH + spacing));
    // In the order of the keys: a port's tile keeps its place.
    while (tiles_grid_->count() > 0)
        delete tiles_grid_->takeAt(0);  // the layout item, not its tile
    int i = 0;
    for (auto& [key, slot] : slots_) {
        tiles_grid_->addWidget(slot.tile, i / columns_, i % columns_);
        ++i;
    }
    empty_label_->setVisible(slots_.empty());
}

void ProductionPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

// The dialog is found by the slot whose tile matches; an unknown tile gives null. Only one log
// dialog is open at a time. WA_DeleteOnClose deletes it on close, and the QPointer then reads
// null.
QDialog* ProductionPage::openLog(ProductionTile* tile) {
    for (auto& [key, slot] : slots_) {
        if (slot.tile != tile)
            continue;
        if (log_dlg_)
            log_dlg_->close();
        auto* dlg = new QDialog(this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setObjectName(QStringLiteral("prodLogDlg"));
        dlg->setWindowTitle(gol.str(txt::PROD_LOG_TITLE_STR)
                                .arg(QString::fromStdString(slot.entry.port.empty()
                                                                ? slot.entry.path
                                                                : slot.entry.port)));
        auto* column = new QVBoxLayout(dlg);
        auto* view = new QPlainTextEdit(dlg);
        view->setObjectName(QStringLiteral("prodLogView"));
        view->setReadOnly(true);
        int number = 1;
        // Entries are numbered from a fresh 1 and appended to the view as HTML, oldest first.
        for (const loghtml::LogEntry& entry : loghtml::entriesOf(slot.log, number))
            view->appendHtml(entry.html);
        column->addWidget(view);
        dlg->resize(560, 420);
        dlg->show();
        log_dlg_ = dlg;
        return dlg;
    }
    return nullptr;
}
