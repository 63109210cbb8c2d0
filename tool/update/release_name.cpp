/*
 * Recognizes release package names with regular expressions built around the program's name. It
 * turns the D.M.BBB[.PPP] text after "<program>_V" into one integer. keptFileName takes the
 * address's last part from fileNameOfUrl and falls back to a fixed name.
 */
#include "release_name.h"

#include <QRegularExpression>
#include <QStringList>

#include "server_reply.h"

namespace {

// "D.M.BBB" or "D.M.BBB.PPP", the form the tool writes its versions in.
int parseVersionText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9])\\.([0-9])\\.([0-9]{3})(?:\\.([0-9]{3}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 10000000 + m.captured(2).toInt() * 1000000 +
           m.captured(3).toInt() * 1000 + (m.captured(4).isEmpty() ? 0 : m.captured(4).toInt());
}

}  // namespace

bool isReleaseFileName(const QString& name, const QString& program) {
    // The program name is escaped so that characters such as '.' in it match literally. An empty
    // program is refused separately, since the pattern alone would accept "_V1.zip".
    const QRegularExpression form(QStringLiteral("^") + QRegularExpression::escape(program) +
                                  QStringLiteral("_V[0-9]+(\\.[0-9]+)*\\.zip$"));
    return !program.isEmpty() && form.match(name).hasMatch();
}

QString keptFileName(const QString& url, const QString& program) {
    const QString name = fileNameOfUrl(url);
    if (isReleaseFileName(name, program))
        return name;
    return program + QStringLiteral("_update.zip");
}

int versionOfReleaseName(const QString& name, const QString& program) {
    QString rest = name;
    // The ending is optional, so a folder name and the matching zip name give the same number.
    if (rest.endsWith(QLatin1String(".zip")))
        rest.chop(4);
    const QString head = program + QStringLiteral("_V");
    if (program.isEmpty() || !rest.startsWith(head))
        return -1;
    return parseVersionText(rest.mid(head.size()));
}
