// The About dialog: logo, the tool's name and build time, and an OK button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);

    QLabel* logoLabel;
    QLabel* imageLabel;
    QPushButton* okButton;
};
