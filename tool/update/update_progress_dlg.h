// Application-modal strip that shows the progress of a self-update download.
// Title, message and progress may be set from any thread.
#pragma once

#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;

class UpdateProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDlg(QWidget* parent = nullptr);

    // Window thread only.
    void showDlg(const QString& title);

    // From any thread: the changes reach the widgets through queued signals.
    void setProgressView(qint64 total, qint64 done);
    void resetProcessView();
    void updateTitleView(const QString& text);
    void updateProgressMegView(const QString& text);

    // Percentage for (total, done); -1 when the pair is not usable.
    static int percentOf(qint64 total, qint64 done);

    QString titleText() const;
    QString messageText() const;
    int progressValue() const;

signals:
    void title_updated(const QString& text);
    void meg_updated(const QString& text);
    void progress_updated(int percent);

private:
    QLabel* labelUpdateMeg;
    QLabel* labelProgress;
    QProgressBar* progressBar;
    std::atomic<int> progress_value{0};  // last percentage sent
};
