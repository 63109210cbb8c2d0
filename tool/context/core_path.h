// Paths between Qt and the core. The core names files in UTF-8 on every
// system (core/file_path.h); QFile::encodeName and toLocal8Bit give the ANSI
// code page on Windows instead, which turns every Chinese folder into a file
// that does not exist. Every path the tool hands to the core, or takes from
// it, passes through these two.
#pragma once

#include <QString>
#include <string>

inline std::string corePath(const QString& path) {
    return path.toUtf8().toStdString();
}

inline QString qtPath(const std::string& path) {
    return QString::fromUtf8(path.data(), int(path.size()));
}
