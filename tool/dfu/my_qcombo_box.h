// Drop-down selector of the DFU page: tells when its list is about to open
// (so the page can refresh the entries first) and opens the list at least as
// wide as its longest entry.
#pragma once

#include <QComboBox>

class MyQComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MyQComboBox(QWidget* parent = nullptr);

    // Takes the place of `old` in its layout with its object name, minimum
    // contents length, size policies, size limits and font (pixel size set to
    // the font's line height); `old` is deleted. Nothing happens when `old`
    // lies in no layout of its parent.
    static MyQComboBox* replace(QComboBox* old);

    // Width the opened list needs: 20 plus the widest entry followed by two spaces.
    int popupWidthNeeded() const;

    void showPopup() override;

protected:
    // Also draws the placeholder text of an empty list, which Qt 5.15 leaves
    // out under a style sheet.
    void paintEvent(QPaintEvent* event) override;

signals:
    void clicked();
};
