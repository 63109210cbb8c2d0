// Text of the self-update's download progress.
#pragma once

#include <QString>

// "<total> MB <have downloaded>:<done> MB ", megabytes of 1024 x 1024 bytes with three decimals.
QString downloadProgressText(qint64 total, qint64 done, const QString& haveDownloaded);
