/*
 * MyQComboBox is a QComboBox that a page swaps in for an existing combo box through replace(),
 * which keeps its slot and look in the layout. Opening the list first emits clicked() so the
 * entries can be refreshed. The box then widens to popupWidthNeeded() for the moment the list
 * opens. paintEvent() adds the placeholder of an empty list.
 */
#include "my_qcombo_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

MyQComboBox::MyQComboBox(QWidget* parent) : QComboBox(parent) {}

namespace {

// The layout under `root` that holds `w` directly, or null.
QLayout* layoutHolding(QLayout* root, QWidget* w) {
    // The search goes depth-first through nested layouts; widget items give a null layout, which
    // ends that branch.
    if (!root)
        return nullptr;
    if (root->indexOf(w) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i) {
        if (QLayout* found = layoutHolding(root->itemAt(i)->layout(), w))
            return found;
    }
    return nullptr;
}

}  // namespace

MyQComboBox* MyQComboBox::replace(QComboBox* old) {
    QWidget* parent = old->parentWidget();
    // A box without a parent has no layout to search and is left as it is, with null returned.
    QLayout* layout = parent ? layoutHolding(parent->layout(), old) : nullptr;
    if (!layout)
        return nullptr;

    auto* box = new MyQComboBox(parent);
    box->setObjectName(old->objectName());
    box->setMinimumContentsLength(old->minimumContentsLength());
    box->setSizeAdjustPolicy(old->sizeAdjustPolicy());
    box->setSizePolicy(old->sizePolicy());
    box->setMinimumSize(old->minimumSize());
    box->setMaximumSize(old->maximumSize());
    QFont f = old->font();
    // Setting a pixel size replaces any point size the old font had, so the new box's text height
    // follows the old line spacing.
    f.setPixelSize(QFontMetrics(old->font()).lineSpacing());
    box->setFont(f);
    box->setStyleSheet(old->styleSheet());

    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        // Position, span and alignment are read before removal, since indexOf(old) no longer finds
        // the box afterwards.
        grid->getItemPosition(grid->indexOf(old), &row, &column, &rowSpan, &columnSpan);
        const Qt::Alignment align = grid->itemAt(grid->indexOf(old))->alignment();
        grid->removeWidget(old);
        grid->addWidget(box, row, column, rowSpan, columnSpan, align);
    } else if (auto* boxLayout = qobject_cast<QBoxLayout*>(layout)) {
        // Index, stretch and alignment are taken before removal so that insertWidget puts the box
        // back into the same slot.
        const int index = boxLayout->indexOf(old);
        const int stretch = boxLayout->stretch(index);
        const Qt::Alignment align = boxLayout->itemAt(index)->alignment();
        boxLayout->removeWidget(old);
        boxLayout->insertWidget(index, box, stretch, align);
    } else {
        // Other layout types keep the slot through replaceWidget, without an explicit stretch or
        // alignment.
        layout->replaceWidget(old, box);
    }
    box->setEnabled(old->isEnabled());
    // Deleted only after the layout let go of it, so no layout item refers to the old box.
    delete old;
    return box;
}

int MyQComboBox::popupWidthNeeded() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i) + QStringLiteral("  ")));
    return 20 + widest;
}

void MyQComboBox::showPopup() {
    // Emitted before measuring, so entries added in response count toward the width.
    emit clicked();  // the page refreshes the entries before the list opens
    const int needed = popupWidthNeeded();
    if (width() >= needed) {
        QComboBox::showPopup();
        return;
    }
    // The list opens as wide as the box is at this moment; afterwards the
    // box gives its width back to the layout.
    const int oldMin = minimumWidth();
    const int oldMax = maximumWidth();
    // setFixedWidth sets both limits; the old ones are restored right after, once the list is
    // already open.
    setFixedWidth(needed);
    QComboBox::showPopup();
    setMinimumWidth(oldMin);
    setMaximumWidth(oldMax);
}

void MyQComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    // Qt's own painting suffices whenever there are entries or no placeholder.
    if (count() > 0 || placeholderText().isEmpty())
        return;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()
                            ->subControlRect(QStyle::CC_ComboBox, &option,
                                             QStyle::SC_ComboBoxEditField, this)
                            .adjusted(2, 0, -2, 0);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(field, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(placeholderText(), Qt::ElideRight, field.width()));
}
