/*
 * Builds a hidden status-line strip: a white label, an endless busy bar and a Cancel button in one
 * row. showCheck sets the message, relabels and re-enables the button, and shows the strip. A
 * click disables the button and emits cancel_requested, and the owner then hides the strip.
 */
#include "update_check_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "font.h"
#include "gol.h"

UpdateCheckStrip::UpdateCheckStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updateCheckStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 4, 2);
    row->setSpacing(6);
    message_label = new QLabel(this);
    message_label->setObjectName(QStringLiteral("updateCheckMessage"));
    message_label->setFont(Font::windowFont(10));
    message_label->setStyleSheet(QStringLiteral("color: white;"));
    busy_bar = new QProgressBar(this);
    busy_bar->setObjectName(QStringLiteral("updateCheckBusy"));
    busy_bar->setRange(0, 0);  // no measure of progress: the bar only moves
    busy_bar->setTextVisible(false);
    busy_bar->setFixedSize(60, 12);
    cancel_button = new QPushButton(this);
    cancel_button->setObjectName(QStringLiteral("updateCheckCancel"));
    cancel_button->setFont(Font::windowFont(10));
    // With autoDefault off, the button does not become a default button when it gets focus.
    cancel_button->setAutoDefault(false);
    cancel_button->setFocusPolicy(Qt::TabFocus);  // a click leaves the page's focus where it was
    row->addWidget(message_label);
    row->addWidget(busy_bar);
    row->addWidget(cancel_button);
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        // Disabled at once so that further clicks cannot emit again; showCheck enables it for the
        // next check.
        cancel_button->setEnabled(false);
        emit cancel_requested();
    });
    // Starts hidden; showCheck makes it visible.
    hide();
}

void UpdateCheckStrip::showCheck(const QString& message) {
    message_label->setText(message);
    // The label is looked up on each call, so a language set after construction is used; without
    // gol.language the plain "Cancel" is shown.
    cancel_button->setText(gol.language ? gol.language->getButtonLabel(QStringLiteral("Cancel"))
                                        : QStringLiteral("Cancel"));
    cancel_button->setEnabled(true);
    show();
}

QString UpdateCheckStrip::messageText() const {
    return message_label->text();
}
