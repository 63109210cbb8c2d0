// The firmware information lines the DFU page lists for a loaded image, and
// the image holder's fields the page reads.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

#include "bytes.h"

class DfuProgram;
class LanguageControl;

struct ProgramInfoLine {
    QString text;
    QColor colour;
};

// File size in KB with up to three decimals and in hexadecimal: 1536 bytes
// give "1.5KB(0x600)".
QString fileSizeKbText(size_t bytes);

// Seven lines for a loaded image, none without one.
std::vector<ProgramInfoLine> programInfoLines(const DfuProgram& program,
                                              const LanguageControl& language);

// The load dialog's filters: "File (*.bin)" first, as it always was, then
// the image files of either kind and every file, in the language of `texts`.
QStringList imageFileFilters(const LanguageControl& texts);

// The loaded image's bytes and the file it was read from, as the page hands
// them on.
const Bytes& imageBytes(const DfuProgram& program);
const std::string& imageFilePath(const DfuProgram& program);
