// The strip that shows, at the right of the main window's status line, that
// the update server is being asked: the message, a busy bar and a Cancel
// button. It is part of the window, not a window of its own: the window stays
// usable meanwhile and nothing of the page is covered. Window thread only.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class UpdateCheckStrip : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCheckStrip(QWidget* parent = nullptr);

    // Shows the strip with `message` and the Cancel button enabled.
    void showCheck(const QString& message);

    QString messageText() const;
    QPushButton* cancelButton() const { return cancel_button; }

signals:
    // The user gave up the check; the owner hides the strip.
    void cancel_requested();

private:
    QLabel* message_label;
    QProgressBar* busy_bar;
    QPushButton* cancel_button;
};
