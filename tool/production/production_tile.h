// One device's tile on the production page: its name, port, serial and
// versions, a progress bar and the result in the DFU page's colours, and a
// button that opens the log of its run. A view only: the page says what it
// shows.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class ProductionTile : public QFrame {
    Q_OBJECT
public:
    enum class State { Idle, Running, Updated, Failed, Current, Stopped };

    explicit ProductionTile(QWidget* parent = nullptr);

    // `place`: the port ("Port 1-3") or, where the system tells none, the path.
    void showDevice(const QString& name, const QString& place, const QString& serial);
    // "1.0.0+0 → 1.2.3+4"; empty parts are left out.
    void showVersions(const QString& versions);
    void showProgress(int percent);
    // `text`: the step while it runs, the result after; `withLog` enables
    // the log button.
    void showState(State state, const QString& text, bool withLog);
    void setLogCaption(const QString& caption);

    State state() const { return state_; }
    QString resultText() const;
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* logButton() const { return log_bt_; }

    // The colour a state's text shows in.
    static QColor colourOf(State state);

    static constexpr int WIDTH = 162;  // four in a row at the window's opening size

signals:
    void log_requested();

private:
    State state_ = State::Idle;
    QLabel* name_ = nullptr;
    QLabel* place_ = nullptr;
    QLabel* versions_ = nullptr;
    QLabel* result_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* log_bt_ = nullptr;
};
