// Small services of the tool: number fields, time text, paths beside the
// program, deployment form, file dialogs, screen geometry, delays, opening
// files and running or ending programs.
#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QWidget;

class Fun {
public:
    // Name of the marker file that a program-folder installation ships beside the program.
    static constexpr const char* FOLDER_MARKER = "KELTODFUTool.folder";
    // Name of the marker file that only the system package ships beside the
    // program: such a copy is updated by the package manager, never by itself.
    static constexpr const char* PACKAGE_MARKER = "KELTODFUTool.package";

    // Number field rule: (acceptable, value); an empty text is (true, 0).
    static std::pair<bool, int> getStrData(const QString& text, int lower = 0, int upper = 65535,
                                           int maxLength = 4, bool hex = true);
    static QString getLocalTime();
    // The executable's folder joined with a relative path.
    static QString getRealPath(const QString& relative);
    // 0 development run, 1 single-file program, 2 program folder.
    static int checkSelfMode();
    // True for a program folder that the system's package manager installed.
    static bool installedByPackage();

    static QString getOpenFileName(const QString& title, const QStringList& patterns,
                                   const QString& startFolder, QWidget* parent);
    // The same with whole filters ("Name (*.a *.b)"), the first one chosen.
    static QString getOpenFileNameFiltered(const QString& title, const QStringList& filters,
                                           const QString& startFolder, QWidget* parent);
    // With `confirmOverwrite` false the dialog does not ask about an existing
    // file: the caller asks about the name it really writes.
    static QString getSaveFileName(const QString& title, const QStringList& patterns,
                                   const QString& startFolder, const QString& proposedName,
                                   QWidget* parent, bool confirmOverwrite = true);
    static QString openFilter(const QStringList& patterns);
    static QString saveFilter(const QStringList& patterns);

    // Geometry of the screen under the mouse cursor.
    static std::optional<QRect> getCurrentScreenRect();

    // Waits about 90 % of the time, sleeping 10 ms between clock checks from 20 ms up.
    static void delayMs(int ms);
    // Waits the full time without sleeping (precise, keeps a processor busy).
    static void delayMsNoSleep(int ms);

    // Runs a program with its arguments (no shell) and waits for it; its exit
    // code, or -1 when it could not be run.
    static int runSystemCmdNoViewShell(const QString& program, const QStringList& args = {});
    // Shows an existing file selected in the file manager.
    static void explorerViewFile(const QString& path);
    // Starts a program or opens a document; with changeFolder the file's folder
    // becomes this process's working folder first.
    static void openRun(const QString& path, bool changeFolder = false);
    // Hands a document to the desktop's opener; never runs it, whatever its
    // mode bits. False when no opener could be started.
    static bool openDocument(const QString& path);

    static QIcon getStyleIcon(int number);

    // Unpacks an update package under `targetFolder` (empty: the archive's
    // folder): (success, path of the program found in it).
    static std::pair<bool, QString> unpackZip(const QString& archive,
                                              const QString& targetFolder = QString());
    // Ends the user's processes named after the program at `programPath`
    // (never this process): those whose names begin with the program's name
    // but differ from it, and, when one carries exactly that name, those too.
    static void killNameTask(const QString& programPath);
    // The program's file name without the platform's executable suffix.
    static QString programStem(const QString& programPath);

    // Ends by force the user's processes named like the file part of `nameOrPath`.
    static void killTask(const QString& nameOrPath);
    // Image names of the running processes that begin with `prefix`.
    static QStringList getWindowsRunProgram(const QString& prefix = QString());
};
