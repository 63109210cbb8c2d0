// The tool's main window: the DFU page and the production page (switched by
// the tabs at the menu bar's right), menu bar and status strip. It shows every
// message box of the tool, hosts the self-update's progress dialog and saves
// the settings when the user closes it. Other threads reach it only through
// its queued notifications.
#pragma once

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QMetaType>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QMenuBar;
class QVBoxLayout;
class DfuFaceDlg;
class ProductionPage;
class QStackedWidget;
class QTabBar;
class MenuCtrl;
class UpdateCheckStrip;
class UpdateProgressDlg;
class VersionUpdate;

using MessageCallback = std::function<void(bool)>;
using MessageCallbacks = QList<MessageCallback>;
Q_DECLARE_METATYPE(MessageCallbacks)
Q_DECLARE_METATYPE(QPointer<QWidget>)

// Button sets of viewMessageBox. MSG_MODE_YES_NO_DEFAULT_NO is Yes and No
// where Enter and Escape give No: for questions whose yes cannot be undone.
enum MessageMode : int {
    MSG_MODE_OK = 0,
    MSG_MODE_YES_NO = 1,
    MSG_MODE_OK_CANCEL = 2,
    MSG_MODE_YES_NO_DEFAULT_NO = 3,
};

class MainDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit MainDlg(QWidget* parent = nullptr);
    ~MainDlg() override;

    // Resizes to half the screen under the cursor (never smaller than now
    // unless `first`) and centres the window on that screen.
    void setCenterView(bool first);

    void viewAbout();
    void setViewAbout() { emit about_view(); }

    // Modal box; true exactly when the accepting button (Yes in mode 1, else
    // OK) closed it. `icon` uses QMessageBox::Icon's numbers.
    bool viewMessageBox(const QString& title, int mode, int icon, const QString& text,
                        const QString& informative = QString(),
                        const MessageCallbacks& callbacks = {}, QWidget* parent = nullptr);
    // From any thread: the box is shown later; the answer goes to the callback.
    void setViewMessageBox(const QString& title, int mode, int icon, const QString& text,
                           const QString& informative = QString(),
                           const MessageCallback& callback = nullptr, QWidget* parent = nullptr);

    void versionUpdateAskView(const QString& name);
    void askVersionUpdate(const QString& name) { emit version_updated(name); }

    // The progress dialog; its cancel button (and Escape) calls `cancel`.
    void viewUpdateDlg(const QString& title, const QString& message,
                       std::function<void()> cancel = nullptr);
    void setUpdateDlgView(const QString& title, const QString& message) {
        emit update_progress_show(title, message);
    }
    // These four may be called from any thread.
    void setUpdateDlgClose();
    void setUpdateDlgProgressView(qint64 total, qint64 done);
    void setUpdatedDlgTitleView(const QString& title);
    void setUpdatedDlgMegView(const QString& message);

    void versionUpdateProgressView(qint64 total, qint64 done);
    // A cancelled update closes the dialog without a result message.
    void versionUpdateResult(int code);
    void updateProgressOver(bool success, int show);
    void versionUpdateResultView(bool success);

    // The status line at the window's foot; `text` is rich text.
    void setStatusView(const QString& text, const QColor& colour);
    void setStatus(const QString& text, const QColor& colour) { emit status_updated(text, colour); }
    // The status line with a plain text of the page's (window thread).
    void showPageStatus(const QString& text);

    // The update check's strip in the status line; its Cancel calls `cancel`.
    // The window stays usable while it shows (window thread).
    void showUpdateCheck(const QString& message, std::function<void()> cancel);
    void closeUpdateCheck();
    UpdateCheckStrip* updateCheckStrip() const { return check_strip; }

    // The smallest screen the window must fit on, and what a desktop's
    // window frame (title bar, borders) and panel take from it.
    static constexpr int SMALL_SCREEN_WIDTH = 800;
    static constexpr int SMALL_SCREEN_HEIGHT = 600;
    static constexpr int FRAME_ALLOWANCE_WIDTH = 20;
    static constexpr int FRAME_ALLOWANCE_HEIGHT = 60;
    // The window is never narrower than this.
    static constexpr int MIN_WIDTH = 700;

    void reflashView();
    // Ends the process at once; with `flag` true (hand-over to a new version)
    // the settings are not saved.
    void setExit(bool flag);
    // Starts the unpacked new version (and, with `removeOld`, the removal of
    // this one) and ends the tool, once no device operation of the page runs;
    // until then the page's log says that it waits.
    void handOver(bool removeOld);
    bool handOverPending() const { return hand_over_pending; }
    // What ends the hand-over: by default the new version is started, the old
    // one's removal arranged and the process ended. Tests replace it.
    std::function<void(bool removeOld)> hand_over_action;

    // How long a close waits for a stopped update to leave DFU mode.
    static constexpr int CLOSE_WAIT_MS = 10000;

    DfuFaceDlg* dfuFace() const { return dfu_face; }
    ProductionPage* productionPage() const { return production_page; }
    // The page switch: 0 the DFU page, 1 the production page. Leaving a page
    // whose updates run asks first and stops them in order.
    QTabBar* pageTabs() const { return page_tabs; }
    static constexpr int DFU_PAGE = 0;
    static constexpr int PRODUCTION_PAGE = 1;
    MenuCtrl* menuCtrl() const { return menu_ctrl; }
    // The self-update of the start-up check and the update that follows it.
    const std::shared_ptr<VersionUpdate>& versionUpdate() const { return version_update; }
    QMenuBar* menuBarWidget() const;
    QLabel* statusLabel() const { return status_label; }
    UpdateProgressDlg* updateFace() const;
    // True once the start timer has run.
    bool isStarted() const { return started; }

signals:
    void about_view();
    void message_box_view(const QString& title, int mode, int icon, const QString& text,
                          const QString& informative, const MessageCallbacks& callbacks,
                          const QPointer<QWidget>& parent);
    void version_updated(const QString& name);
    void update_progress_show(const QString& title, const QString& message);
    void update_progress_over(bool success, int show);
    void status_updated(const QString& text, const QColor& colour);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void onStartTimer();
    // Raises the minimum width to what the DFU page's captions need.
    void fitMinimumToPage();
    // Moves the window back onto its screen's free area where a wider
    // minimum (after a language switch) pushed it past an edge.
    void keepOnScreen();
    // Runs `fn` on the window thread: now when already there, else queued.
    void onWindowThread(std::function<void()> fn);
    // Yes to the question whether a running update stops for the close.
    bool askStopForClose();
    // Yes to `question` (Enter and Escape give No).
    bool askStop(const QString& question);
    // Whether the page at `index` has updates running.
    bool pageRunning(int index) const;
    void onPageTab(int index);
    void finishHandOver();

    DfuFaceDlg* dfu_face = nullptr;
    ProductionPage* production_page = nullptr;
    QStackedWidget* page_stack = nullptr;
    QTabBar* page_tabs = nullptr;
    bool switching_page = false;
    MenuCtrl* menu_ctrl = nullptr;
    std::shared_ptr<VersionUpdate> version_update;
    QVBoxLayout* face_layout = nullptr;
    QLabel* status_label = nullptr;
    UpdateCheckStrip* check_strip = nullptr;
    QMetaObject::Connection check_cancel;
    QPointer<UpdateProgressDlg> update_face;
    std::atomic<bool> exit_flag{false};
    bool started = false;
    bool asking_close = false;
    bool hand_over_pending = false;
    bool hand_over_remove_old = false;
    QTimer* hand_over_timer = nullptr;  // looks for the end of the page's workers
};
