// Application-modal strip that shows the progress of a self-update download,
// with a cancel button. Title, message and progress may be set from any thread.
#pragma once

#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

class UpdateProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDlg(QWidget* parent = nullptr);

    // Its size, narrower on a window that is narrower than this.
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 50;

    // Window thread only.
    void showDlg(const QString& title);

    // From any thread: the changes reach the widgets through queued signals.
    void setProgressView(qint64 total, qint64 done);
    void resetProcessView();
    void updateTitleView(const QString& text);
    void updateProgressMegView(const QString& text);

    // Percentage for (total, done); -1 when the pair is not usable.
    static int percentOf(qint64 total, qint64 done);

    QPushButton* cancelButton() const { return cancel_button; }
    QString titleText() const;
    QString messageText() const;
    int progressValue() const;

signals:
    void title_updated(const QString& text);
    void meg_updated(const QString& text);
    void progress_updated(int percent);
    // The user asked to stop (button or Escape); the dialog stays until the
    // download has ended.
    void cancel_requested();

protected:
    // Escape asks to cancel; the dialog closes only when the program closes it.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void requestCancel();

    QPushButton* cancel_button;
    QLabel* labelUpdateMeg;
    QLabel* labelProgress;
    QProgressBar* progressBar;
    std::atomic<int> progress_value{0};  // last percentage sent
};
