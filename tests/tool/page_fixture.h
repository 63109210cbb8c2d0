// Shared pieces of the DFU page tests: a private working and runtime folder,
// the context and main window started as the program starts them, firmware
// images made by the project's image writer, and devices on the simulated
// bus of this process.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "image_writer.h"

class DfuFaceDlg;
class MainDlg;
class QPlainTextEdit;
class QPushButton;

class PageFixture {
public:
    PageFixture();
    ~PageFixture();

    // The fixture starts with default settings and the context made; tests
    // may change the store, then start the main window with its page set up.
    DfuFaceDlg& start();
    // start() in `language`, with the window shown and exposed.
    DfuFaceDlg& startShown(int language);
    void stop();
    MainDlg& window() { return *window_; }
    DfuFaceDlg& page();

    QString path(const QString& name) const { return work_.filePath(name); }
    // A valid image file of exactly `fileSize` bytes (at least 73).
    QString writeImage(const QString& name, int fileSize, const ImageLayout& layout = {}) const;

    // Adds a simulated device from "key=value,..." text; its id.
    static int addDevice(const QString& description);
    static void resetBus();

private:
    QTemporaryDir work_;
    QTemporaryDir runtime_;
    QString old_cwd_;
    std::unique_ptr<MainDlg> window_;
};

// The log as lines a test can compare: the date line reads "DATE", every
// elapsed time " (t)", and a line with a coloured text after its step number
// or result head ends with " @rrggbb", the colour of that text.
QStringList logLines(const QPlainTextEdit* view);
// Colour of the first occurrence of `text` in the log; invalid when the text
// is missing or has no colour of its own.
QColor logColourOf(const QPlainTextEdit* view, const QString& text);

// The log line naming the interface a run opened: the page's selected
// device name and the simulated device's path, as logLines shows it.
QString openedInterfaceLine(DfuFaceDlg& page, int deviceId);
// `log` with `opened` after the open step's success line, where there is one.
QStringList withOpenedInterface(QStringList log, const QString& opened);

// A push button of the DFU page by its object name, and a left click on it.
QPushButton* pageButton(DfuFaceDlg& page, const char* name);
void clickPageButton(DfuFaceDlg& page, const char* name);

// What to do with the next modal message box: press the button with this
// standard-button value, or close it when 0. The captions seen are kept.
void answerNextBox(int standardButton, QStringList* captions = nullptr, QString* text = nullptr);

// Waits (serving the window's events) until the page's worker has ended and
// what it posted is shown; false when it still runs after `timeoutMs`.
bool waitForWorker(DfuFaceDlg& page, int timeoutMs);
