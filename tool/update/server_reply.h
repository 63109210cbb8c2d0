// Reading the update server's reply to the version query: a "version" line
// with the server's numeric version and a "fileurl" line with the package's
// address. No network and no widgets here, so the rules are tested directly.
#pragma once

#include <QByteArray>
#include <QString>

struct ServerReply {
    int version = -1;  // -1 when no version line was read
    QString file_url;  // empty when no address line was read
};

// Applies the line rules to the reply body (UTF-8 text, lines at line feeds).
ServerReply parseServerReply(const QByteArray& body);

// The text after the first '=' of a line, trimmed; empty when there is no '='
// or it is the line's first character.
QString valueAfterEquals(const QString& line);

// File name part of a package address: the text after its last '/', without a
// query or fragment. Empty when that leaves nothing usable as a file name.
QString fileNameOfUrl(const QString& url);
