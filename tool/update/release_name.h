// Names of the tool's releases: which downloaded file keeps the name its
// address gives it, and which version a package's own folder names carry.
// No file access here.
#pragma once

#include <QString>

// True for "<program>_V<digits and dots>.zip", the name a release package
// is published under.
bool isReleaseFileName(const QString& name, const QString& program);

// The name a download may take in a folder the user sees: the address's last
// path part when it is a release name, else "<program>_update.zip". Whatever
// the server sends, the result never names another folder or a hidden file.
QString keptFileName(const QString& url, const QString& program);

// The version number that a release name carries: "<program>_V0.0.014" (a
// folder) or the same with a ".zip" ending gives 14000 (D.M.BBB[.PPP], the
// inverse of Version::calcVersionStr); -1 when the name is not one.
int versionOfReleaseName(const QString& name, const QString& program);
