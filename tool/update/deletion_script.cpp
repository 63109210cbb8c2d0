/*
 * Builds the text of a script that deletes a given file or folder once the running program has
 * exited, and picks the form by the build's platform: sh with single-quoted paths, or batch with
 * backslashes and doubled percent signs. Each script retries the removal in a bounded loop,
 * waiting briefly while the target still exists, and removes itself at the end. deletionScriptFile
 * turns the chosen text into bytes with the matching encoding and suffix.
 */
#include "deletion_script.h"

#include <QStringList>

namespace {

// Single quotes protect everything in sh except a single quote itself, so each one becomes '\''
// (close, escaped quote, reopen): it's turns into 'it'\''s'.
QString shQuote(const QString& s) {
    QString q = s;
    q.replace('\'', QStringLiteral("'\\''"));
    return '\'' + q + '\'';
}

}  // namespace

QString deletionScript(const QString& target, bool folder, const QString& scriptPath) {
    QString s;
    s += QStringLiteral("#!/bin/sh\n");
    s += QStringLiteral("# Removes the previous version once it has ended.\n");
    s += QStringLiteral("target=") + shQuote(target) + '\n';
    s += QStringLiteral("i=0\n");
    // A pass that finds the target gone breaks out, and a pass that still finds it after rm sleeps
    // 0.1 s, so the wait lasts about 20 s at most.
    s += QStringLiteral("while [ \"$i\" -lt 200 ]; do\n");
    // The -L test is needed as well because a dangling symbolic link fails -e but still has to be
    // removed.
    s += QStringLiteral("    if [ -e \"$target\" ] || [ -L \"$target\" ]; then\n");
    s += folder ? QStringLiteral("        rm -rf -- \"$target\"\n")
                : QStringLiteral("        rm -f -- \"$target\"\n");
    s += QStringLiteral("        if [ -e \"$target\" ]; then sleep 0.1; fi\n");
    s += QStringLiteral("    else\n        break\n    fi\n");
    s += QStringLiteral("    i=$((i + 1))\n");
    s += QStringLiteral("done\n");
    // The script removes itself after the loop, whether or not the target went away.
    s += QStringLiteral("rm -f -- ") + shQuote(scriptPath) + '\n';
    return s;
}

QString deletionBatch(const QString& target, bool folder) {
    // A variable of its own name: "path" would replace the search path of
    // the commands the script runs.
    QString path = target;
    // cmd.exe takes backslashes as separators.
    path.replace('/', '\\');
    path.replace('%', QStringLiteral("%%"));
    QStringList lines;
    lines << QStringLiteral("@echo off")
          << QStringLiteral("rem Removes the previous version once it has ended.")
          << QStringLiteral("set \"target=%1\"").arg(path)
          << QStringLiteral("for /l %%i in (1,1,60) do (")
          << QStringLiteral("    if exist \"%target%\" (")
          << (folder ? QStringLiteral("        rmdir /S /Q \"%target%\"")
                     : QStringLiteral("        del /F /Q \"%target%\""))
          // About a second: no file of the user's is needed to wait.
          << QStringLiteral("        if exist \"%target%\" ping -n 2 127.0.0.1 > nul")
          << QStringLiteral("    )")
          << QStringLiteral(")")
          // The last line: cmd.exe finds nothing more to read once it is gone.
          << QStringLiteral("del \"%~f0\"");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

DeletionScriptFile deletionScriptFile(const QString& target, bool folder,
                                      const QString& scriptPath) {
#ifdef _WIN32
    // The batch file deletes itself through %~f0, so it needs no path.
    Q_UNUSED(scriptPath);
    return {QStringLiteral(".bat"), deletionBatch(target, folder).toLocal8Bit()};
#else
    return {QStringLiteral(".sh"), deletionScript(target, folder, scriptPath).toUtf8()};
#endif
}
