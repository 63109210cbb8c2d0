#include "production_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProductionTile::ProductionTile(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("productionTile"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(WIDTH);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 3, 5, 3);
    column->setSpacing(1);
    // The port first: what a person at the line finds the board by.
    place_ = new QLabel(this);
    place_->setObjectName(QStringLiteral("tilePlace"));
    QFont bold = place_->font();
    bold.setBold(true);
    place_->setFont(bold);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("tileName"));
    versions_ = new QLabel(this);
    versions_->setObjectName(QStringLiteral("tileVersions"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("tileProgress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFixedHeight(10);
    progress_->setTextVisible(false);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("tileResult"));
    result_->setWordWrap(true);
    // Room for a failure's step and reason; the whole text is the tooltip.
    const int line = result_->fontMetrics().lineSpacing();
    result_->setFixedHeight(3 * line);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    log_bt_ = new QPushButton(this);
    log_bt_->setObjectName(QStringLiteral("tileLogBt"));
    log_bt_->setEnabled(false);
    log_bt_->setFixedHeight(line + 6);
    connect(log_bt_, &QPushButton::clicked, this, &ProductionTile::log_requested);
    for (QLabel* l : {name_, place_, versions_}) {
        l->setTextFormat(Qt::PlainText);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    result_->setTextFormat(Qt::PlainText);
    auto* placeRow = new QHBoxLayout;
    placeRow->addWidget(place_, 1);
    placeRow->addWidget(log_bt_);
    column->addLayout(placeRow);
    column->addWidget(name_);
    column->addWidget(versions_);
    column->addWidget(progress_);
    column->addWidget(result_);
    showState(State::Idle, QString(), false);
}

void ProductionTile::showDevice(const QString& name, const QString& place, const QString& serial) {
    place_->setText(place);
    place_->setToolTip(place);
    // The serial number before the name, which is cut first where room ends.
    name_->setText(serial.isEmpty() ? name : serial + QStringLiteral(" · ") + name);
    name_->setToolTip(name_->text());
}

void ProductionTile::showVersions(const QString& versions) {
    versions_->setText(versions);
    versions_->setToolTip(versions);
}

void ProductionTile::showProgress(int percent) {
    progress_->setValue(percent);
}

void ProductionTile::showState(State state, const QString& text, bool withLog) {
    state_ = state;
    result_->setText(text);
    result_->setToolTip(text);
    const QColor c = colourOf(state);
    result_->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
    log_bt_->setEnabled(withLog);
}

void ProductionTile::setLogCaption(const QString& caption) {
    log_bt_->setText(caption);
    // As narrow as its caption: the port beside it keeps the room.
    log_bt_->setFixedWidth(log_bt_->fontMetrics().horizontalAdvance(caption) + 14);
}

QString ProductionTile::resultText() const {
    return result_->text();
}

QColor ProductionTile::colourOf(State state) {
    // The DFU page's colours: its success and failure lines, the step
    // titles while a run goes, the image area's orange.
    switch (state) {
        case State::Idle:
            return QColor(100, 100, 100);
        case State::Running:
            return QColor(0, 0, 255);
        case State::Updated:
            return QColor(0, 200, 0);
        case State::Failed:
        case State::Stopped:
            return QColor(200, 0, 0);
        case State::Current:
            return QColor(255, 100, 0);
    }
    return QColor();
}
