#include "main_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "about_dlg.h"
#include "dfu_face_dlg.h"
#include "download_text.h"
#include "font.h"
#include "gol.h"
#include "menu_ctrl.h"
#include "production_page.h"
#include "text_ids.h"
#include "update_check_strip.h"
#include "update_progress_dlg.h"
#include "version_update.h"

MainDlg::MainDlg(QWidget* parent) : QMainWindow(parent) {
    qRegisterMetaType<MessageCallbacks>("MessageCallbacks");
    qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");

    buildLayout();
    setWindowTitle(gol.version->tool_name);
    setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    setContextMenuPolicy(Qt::NoContextMenu);

    connect(this, &MainDlg::status_updated, this, &MainDlg::setStatusView, Qt::QueuedConnection);
    dfu_face = new DfuFaceDlg(this);
    dfu_face->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page_stack = new QStackedWidget(this);
    page_stack->addWidget(dfu_face);
    production_page = new ProductionPage(dfu_face, this);
    // Its tiles scroll: the window's smallest size stays the DFU page's.
    production_page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    page_stack->addWidget(production_page);
    face_layout->addWidget(page_stack);
    // The page switch sits at the menu bar's right: the DFU page keeps its height.
    page_tabs = new QTabBar(this);
    page_tabs->setObjectName(QStringLiteral("pageTabs"));
    page_tabs->setDrawBase(false);
    page_tabs->setExpanding(false);
    page_tabs->addTab(gol.str(txt::DFU_PAGE_STR));
    page_tabs->addTab(gol.str(txt::PROD_PAGE_STR));
    // No taller than the menu bar's own row (its menus come later).
    page_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 0px 10px; }"));
    page_tabs->setFixedHeight(menuBar()->fontMetrics().height() + 6);
    menuBar()->setCornerWidget(page_tabs, Qt::TopRightCorner);
    connect(page_tabs, &QTabBar::currentChanged, this, &MainDlg::onPageTab);
    connect(dfu_face, &DfuFaceDlg::status_changed, this, &MainDlg::showPageStatus);
    showPageStatus(dfu_face->statusText());
    // Centred at the size it will keep: never off the screen's lower edge.
    fitMinimumToPage();
    setCenterView(true);

    connect(this, &MainDlg::about_view, this, &MainDlg::viewAbout, Qt::QueuedConnection);
    menu_ctrl = new MenuCtrl(this, menuBar());
    connect(
        this, &MainDlg::message_box_view, this,
        [this](const QString& title, int mode, int icon, const QString& text, const QString& info,
               const MessageCallbacks& callbacks, const QPointer<QWidget>& parent) {
            viewMessageBox(title, mode, icon, text, info, callbacks, parent.data());
        },
        Qt::QueuedConnection);

    gol.main_dlg = this;
    exit_flag = false;
    QTimer::singleShot(100, this, &MainDlg::onStartTimer);
}

MainDlg::~MainDlg() {
    if (gol.main_dlg == this)
        gol.main_dlg = nullptr;
}

void MainDlg::buildLayout() {
    setObjectName(QStringLiteral("MainWindow"));
    resize(900, 600);
    setMinimumWidth(MIN_WIDTH);
    setBaseSize(800, 651);
    setFont(Font::windowFont(10));
    setCursor(Qt::ArrowCursor);
    setIconSize(QSize(40, 40));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* vertical = new QVBoxLayout(central);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setContentsMargins(0, 0, 0, 0);
    vertical->setSpacing(0);
    face_layout = new QVBoxLayout;
    face_layout->setObjectName(QStringLiteral("faceLayout"));
    vertical->addLayout(face_layout, 1);

    // The status line: what the page runs, and at its right the update
    // check while the server is asked.
    auto* foot = new QWidget(central);
    foot->setObjectName(QStringLiteral("statusStrip"));
    foot->setAttribute(Qt::WA_StyledBackground);
    foot->setStyleSheet(
        QStringLiteral("QWidget#statusStrip { background-color: rgb(0, 85, 255); }"));
    foot->setFixedHeight(30);
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(0, 0, 0, 0);
    footRow->setSpacing(0);
    status_label = new QLabel(foot);
    status_label->setObjectName(QStringLiteral("statusLabel"));
    status_label->setFont(
        Font::windowFont(10));  // its own style sheet stops the window's font from reaching it
    status_label->setTextFormat(Qt::RichText);
    status_label->setStyleSheet(
        QStringLiteral("QLabel#statusLabel { color: white; background-color: rgb(0, 85, 255); "
                       "padding-left: 6px; }"));
    // A long line is cut at the window's edge; it never widens the window.
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status_label->setFixedHeight(30);
    check_strip = new UpdateCheckStrip(foot);
    footRow->addWidget(status_label, 1);
    footRow->addWidget(check_strip);
    vertical->addWidget(foot);
    setCentralWidget(central);

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menubar"));
    bar->setFont(Font::windowFont(10));
    bar->setCursor(Qt::PointingHandCursor);
    setMenuBar(bar);
}

QMenuBar* MainDlg::menuBarWidget() const {
    return menuBar();
}

UpdateProgressDlg* MainDlg::updateFace() const {
    return update_face.data();
}

void MainDlg::onStartTimer() {
    connect(this, &MainDlg::version_updated, this, &MainDlg::versionUpdateAskView,
            Qt::QueuedConnection);
    connect(
        this, &MainDlg::update_progress_show, this,
        [this](const QString& title, const QString& message) { viewUpdateDlg(title, message); },
        Qt::QueuedConnection);
    connect(this, &MainDlg::update_progress_over, this, &MainDlg::updateProgressOver,
            Qt::QueuedConnection);
    version_update = std::make_shared<VersionUpdate>();
    // The window may be gone when the check ends: the answer is posted to the
    // application and finds the window only if it still exists.
    QPointer<MainDlg> self(this);
    version_update->startUpdateCheck([self](const QString& name) {
        QMetaObject::invokeMethod(
            qApp,
            [self, name] {
                if (self)
                    self->versionUpdateAskView(name);
            },
            Qt::QueuedConnection);
    });
    dfu_face->initFaceView();
    fitMinimumToPage();
    setCenterView(false);
    started = true;
}

void MainDlg::setCenterView(bool first) {
    auto screen = Fun::getCurrentScreenRect();
    if (!screen)
        return;
    int w = screen->width() / 2;
    int h = screen->height() / 2;
    if (!first) {
        w = std::max(w, width());
        h = std::max(h, height());
    }
    resize(w, h);  // the minimum size may raise either side
    move(screen->left() + (screen->width() - width()) / 2,
         screen->top() + (screen->height() - height()) / 2);
}

void MainDlg::viewAbout() {
    AboutDlg dlg(this);
    dlg.exec();
}

bool MainDlg::viewMessageBox(const QString& title, int mode, int icon, const QString& text,
                             const QString& informative, const MessageCallbacks& callbacks,
                             QWidget* parent) {
    QMessageBox box(parent ? parent : this);
    box.setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::Icon(icon));
    if (!text.isEmpty())
        box.setText(text);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    // Captions set here, not left to the style sheet: a desktop's platform
    // theme may give the buttons captions of its own ("&OK") that no rule names.
    auto add = [&box](QMessageBox::StandardButton which, const char* caption) {
        QPushButton* b = box.addButton(which);
        b->setText(gol.language->getButtonLabel(QString::fromLatin1(caption)));
        return b;
    };
    QAbstractButton* accept = nullptr;
    switch (mode) {
        case MSG_MODE_YES_NO:
            accept = add(QMessageBox::Yes, "&Yes");
            add(QMessageBox::No, "&No");
            break;
        case MSG_MODE_YES_NO_DEFAULT_NO: {
            accept = add(QMessageBox::Yes, "&Yes");
            QPushButton* no = add(QMessageBox::No, "&No");
            box.setDefaultButton(no);
            box.setEscapeButton(no);
            break;
        }
        case MSG_MODE_OK_CANCEL:
            accept = add(QMessageBox::Ok, "OK");
            add(QMessageBox::Cancel, "Cancel");
            break;
        default:
            accept = add(QMessageBox::Ok, "OK");
            break;
    }
    box.exec();
    const bool answer = box.clickedButton() == accept;
    if (!callbacks.isEmpty() && callbacks.front()) {
        try {
            callbacks.front()(answer);
        } catch (...) {
            // A failing callback must not take the window down.
        }
    }
    return answer;
}

void MainDlg::setViewMessageBox(const QString& title, int mode, int icon, const QString& text,
                                const QString& informative, const MessageCallback& callback,
                                QWidget* parent) {
    MessageCallbacks callbacks;
    if (callback)
        callbacks << callback;
    emit message_box_view(title, mode, icon, text, informative, callbacks,
                          QPointer<QWidget>(parent));
}

void MainDlg::versionUpdateAskView(const QString& name) {
    if (!version_update)
        return;
    // A copy of the package manager only says where the new version comes from.
    if (version_update->installedByPackage()) {
        viewMessageBox(gol.str(txt::V_UPDATE_STR), MSG_MODE_OK, QMessageBox::Information,
                       gol.str(txt::NEW_VERSION_FOUND_STR).replace(QStringLiteral("%s"), name),
                       gol.str(txt::UPDATE_BY_PACKAGE_STR));
        return;
    }
    const QString text = gol.str(txt::V_UPDATE_ASK_STR).replace(QStringLiteral("%s"), name);
    if (!viewMessageBox(gol.str(txt::V_UPDATE_STR), MSG_MODE_YES_NO, QMessageBox::Question, text))
        return;
    std::weak_ptr<VersionUpdate> running = version_update;
    viewUpdateDlg(gol.str(txt::DLD_UPDATE_STR), QString(), [running] {
        if (auto u = running.lock())
            u->cancel();
    });
    QPointer<MainDlg> self(this);
    auto post = [self](std::function<void(MainDlg*)> fn) {
        QMetaObject::invokeMethod(
            qApp,
            [self, fn] {
                if (self)
                    fn(self.data());
            },
            Qt::QueuedConnection);
    };
    const bool started = version_update->startUpdate(
        [post](qint64 total, qint64 done) {
            post([total, done](MainDlg* w) { w->versionUpdateProgressView(total, done); });
        },
        [post](int code) { post([code](MainDlg* w) { w->versionUpdateResult(code); }); });
    if (!started)
        setUpdateDlgClose();
}

void MainDlg::versionUpdateResult(int code) {
    emit update_progress_over(code == VersionUpdate::UPDATE_OK,
                              code == VersionUpdate::UPDATE_CANCELLED ? 0 : 1);
}

void MainDlg::viewUpdateDlg(const QString& title, const QString& message,
                            std::function<void()> cancel) {
    if (update_face) {
        update_face->close();
        update_face->deleteLater();
    }
    update_face = new UpdateProgressDlg(this);
    update_face->setAttribute(Qt::WA_DeleteOnClose);
    if (cancel)
        connect(update_face, &UpdateProgressDlg::cancel_requested, this, [cancel] { cancel(); });
    update_face->showDlg(title);
    update_face->updateProgressMegView(message);
}

void MainDlg::onWindowThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void MainDlg::setUpdateDlgClose() {
    onWindowThread([this] {
        if (update_face)
            update_face->close();
    });
}

void MainDlg::setUpdateDlgProgressView(qint64 total, qint64 done) {
    onWindowThread([this, total, done] {
        if (update_face)
            update_face->setProgressView(total, done);
    });
}

void MainDlg::setUpdatedDlgTitleView(const QString& title) {
    onWindowThread([this, title] {
        if (update_face)
            update_face->updateTitleView(title);
    });
}

void MainDlg::setUpdatedDlgMegView(const QString& message) {
    onWindowThread([this, message] {
        if (update_face)
            update_face->updateProgressMegView(message);
    });
}

void MainDlg::versionUpdateProgressView(qint64 total, qint64 done) {
    setUpdatedDlgMegView(downloadProgressText(total, done, gol.str(txt::UPDATE_HAVE_DLD_STR)));
    setUpdateDlgProgressView(total, done);
}

void MainDlg::updateProgressOver(bool success, int show) {
    setUpdateDlgClose();
    if (show != 0)
        versionUpdateResultView(success);
}

void MainDlg::versionUpdateResultView(bool success) {
    const QString title = gol.str(txt::V_UPDATE_STR);
    // A failed update leaves the tool running in every form, also in a
    // development run, which would otherwise end with nothing started.
    if (!success || !version_update || version_update->update_name.isEmpty()) {
        // Which failure it was, with the system's or the library's own words.
        const char* id = txt::V_UPDATE_FAIL_STR;
        if (version_update) {
            switch (version_update->failure) {
                case VersionUpdate::Failure::Network:
                    id = txt::V_UPDATE_NETWORK_STR;
                    break;
                case VersionUpdate::Failure::Signature:
                    id = txt::V_UPDATE_SIGNATURE_STR;
                    break;
                case VersionUpdate::Failure::Version:
                    id = txt::V_UPDATE_VERSION_STR;
                    break;
                case VersionUpdate::Failure::Package:
                    id = txt::V_UPDATE_PACKAGE_STR;
                    break;
                case VersionUpdate::Failure::Install:
                    id = txt::V_UPDATE_INSTALL_STR;
                    break;
                case VersionUpdate::Failure::None:
                    break;
            }
        }
        viewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical, gol.str(id),
                       version_update ? version_update->last_error : QString());
        return;
    }
    if (Fun::checkSelfMode() == 0) {
        handOver(false);
        return;
    }
    const bool removeOld = viewMessageBox(title, MSG_MODE_YES_NO, QMessageBox::Question,
                                          gol.str(txt::DEL_OLD_V_ASK_STR));
    handOver(removeOld);
}

void MainDlg::handOver(bool removeOld) {
    hand_over_pending = true;
    hand_over_remove_old = removeOld;
    // Ending the process now would leave a device in DFU mode, or a
    // half-written export. The production page's runs stop in order (and
    // Auto goes off, so that no new one starts).
    const auto busy = [this] {
        return (dfu_face && dfu_face->workersRunning()) ||
               (production_page && production_page->runsGoing());
    };
    if (production_page && production_page->runsGoing())
        production_page->stopAll();
    if (!busy()) {
        finishHandOver();
        return;
    }
    dfu_face->printLogView(Font::formatColor(gol.str(txt::HAND_OVER_WAIT_STR), QColor(0, 0, 255)));
    if (!hand_over_timer) {
        hand_over_timer = new QTimer(this);
        connect(hand_over_timer, &QTimer::timeout, this, [this, busy] {
            if (busy())
                return;
            hand_over_timer->stop();
            finishHandOver();
        });
    }
    hand_over_timer->start(100);
}

void MainDlg::finishHandOver() {
    hand_over_pending = false;
    if (hand_over_action) {
        hand_over_action(hand_over_remove_old);
        return;
    }
    if (version_update) {
        version_update->setRunUpdate();
        if (hand_over_remove_old)
            version_update->setDeleteSelf();
    }
    setExit(true);
}

void MainDlg::setStatusView(const QString& text, const QColor& colour) {
    status_label->setText(Font::formatHtml(text, 4, colour, true));
}

void MainDlg::showPageStatus(const QString& text) {
    setStatusView(text.toHtmlEscaped(), Qt::white);
    status_label->setToolTip(text);  // the whole line where the window cuts it
}

void MainDlg::showUpdateCheck(const QString& message, std::function<void()> cancel) {
    disconnect(check_cancel);
    check_cancel = connect(check_strip, &UpdateCheckStrip::cancel_requested, this,
                           [cancel = std::move(cancel)] {
                               if (cancel)
                                   cancel();
                           });
    check_strip->showCheck(message);
}

void MainDlg::closeUpdateCheck() {
    disconnect(check_cancel);
    check_strip->hide();
}

void MainDlg::reflashView() {
    dfu_face->reflashFaceView();
    production_page->reflashView();
    page_tabs->setTabText(DFU_PAGE, gol.str(txt::DFU_PAGE_STR));
    page_tabs->setTabText(PRODUCTION_PAGE, gol.str(txt::PROD_PAGE_STR));
    fitMinimumToPage();
}

void MainDlg::fitMinimumToPage() {
    // 700 pixels is the floor of the width; the page's captions (longer in
    // English) may need more. The height is what the page's rows need: both
    // fit an 800 x 600 screen with the window's frame.
    dfu_face->layout()->activate();  // nested layouts drop their cached sizes here
    const QSize page = dfu_face->minimumSizeHint();
    setMinimumWidth(std::max(MIN_WIDTH, page.width()));
    layout()->activate();  // the height follows the layout at once
    keepOnScreen();
}

void MainDlg::keepOnScreen() {
    if (!isVisible())
        return;
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // The left and top edges win where the window is larger than the screen.
    const int x = std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width()));
    const int y = std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top())
        move(x, y);
}

void MainDlg::setExit(bool flag) {
    exit_flag = flag;
    if (!flag)
        gol.face_cfg->saveConfig(gol.autoConfigPath());
    std::fflush(nullptr);
    std::_Exit(0);
}

bool MainDlg::askStopForClose() {
    return askStop(gol.str(txt::CLOSE_WHILE_UPDATING_STR));
}

bool MainDlg::askStop(const QString& question) {
    // As viewMessageBox, but No is what Enter and Escape give: the update goes on.
    QMessageBox box(this);
    box.setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    box.setWindowTitle(windowTitle());
    box.setIcon(QMessageBox::Question);
    box.setText(question);
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    yes->setText(gol.language->getButtonLabel(QStringLiteral("&Yes")));
    QPushButton* no = box.addButton(QMessageBox::No);
    no->setText(gol.language->getButtonLabel(QStringLiteral("&No")));
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void MainDlg::closeEvent(QCloseEvent* event) {
    if (asking_close) {  // a second close while the question is open
        event->ignore();
        return;
    }
    if (pageRunning(DFU_PAGE) || pageRunning(PRODUCTION_PAGE)) {
        asking_close = true;
        const bool stop = askStopForClose();
        asking_close = false;
        if (!stop) {
            event->ignore();
            return;
        }
    }
    // The update stops as its stop button stops it and leaves DFU mode; a
    // function or an export runs to its end. A worker that outlasts the wait
    // sends nothing more, and the process ends here rather than leave it to
    // a window being destroyed.
    if (production_page && !production_page->stopAndWaitForRuns(CLOSE_WAIT_MS)) {
        production_page->abandonRuns();
        if (dfu_face)
            dfu_face->abandonWorker();
        setExit(exit_flag);
    }
    if (dfu_face && !dfu_face->stopAndWaitForWorkers(CLOSE_WAIT_MS)) {
        dfu_face->abandonWorker();
        setExit(exit_flag);
    }
    if (dfu_face)
        dfu_face->abandonWorker();  // what the ended workers queued is dropped
    if (hand_over_pending) {
        // The new version was waiting for the run that has now ended.
        if (hand_over_timer)
            hand_over_timer->stop();
        event->accept();
        finishHandOver();
        return;
    }
    if (!exit_flag)
        gol.face_cfg->saveConfig(gol.autoConfigPath());  // failure is not reported
    event->accept();
}

bool MainDlg::pageRunning(int index) const {
    if (index == DFU_PAGE)
        return dfu_face && dfu_face->runState() == FaceRunState::Updating;
    return production_page && production_page->runsGoing();
}

void MainDlg::onPageTab(int index) {
    if (switching_page)
        return;
    const int from = page_stack->currentIndex();
    if (index == from)
        return;
    if (pageRunning(from)) {
        const bool stop = askStop(gol.str(txt::PROD_SWITCH_WHILE_RUNNING_STR));
        if (!stop) {
            switching_page = true;
            page_tabs->setCurrentIndex(from);
            switching_page = false;
            return;
        }
        // Stopped in order, as a close stops them: DFU mode is left.
        if (from == DFU_PAGE)
            dfu_face->stopAndWaitForWorkers(CLOSE_WAIT_MS);
        else
            production_page->stopAndWaitForRuns(CLOSE_WAIT_MS);
    }
    page_stack->setCurrentIndex(index);
    production_page->setWatching(index == PRODUCTION_PAGE);
    showPageStatus(dfu_face->statusText());
}
