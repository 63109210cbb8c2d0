// Rules of the DFU page's settings fields that need no widget: the number
// fields, the buffer-size selector and the export title.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What a number field accepts: digits of the base, at most max_length of
// them, a value within the bounds; an empty text means 0.
struct NumberFieldRule {
    int lower;
    int upper;
    int max_length;
    bool hex;
};

constexpr NumberFieldRule USB_ID_FIELD{0, 65535, 4, true};
constexpr NumberFieldRule TRANS_WAIT_FIELD{0, 1000, 4, false};

// The value of an acceptable text; nothing for an unacceptable one.
std::optional<int> numberFieldValue(const QString& text, const NumberFieldRule& rule);

// A text typed into a number field, after it lost its last character until
// it became acceptable (at worst empty), and its value.
struct NumberFieldTyped {
    QString text;
    int value = 0;
};
NumberFieldTyped numberFieldTyped(const QString& text, const NumberFieldRule& rule);

// How the page shows a value: identifiers as four upper-case hexadecimal
// digits with leading zeros, the interval in decimal. A value outside the
// field's range (from a settings file) is shown as the log names it when a
// run refuses it: 70000 as "11170", -1 as "-0001".
QString numberFieldText(int value, const NumberFieldRule& rule);

// An identifier as the transport takes it; a stored value outside 16 bits
// (the store checks no ranges) is held at the nearest bound.
uint16_t usbIdForTransport(int value);

// Buffer-size selector: entries 128, 256, ..., 1024 bytes.
constexpr int BUFF_SIZE_STEP = 128;
constexpr int BUFF_SIZE_ENTRIES = 8;
// The sizes a user can choose: the first and the last entry.
constexpr int BUFF_SIZE_MIN = BUFF_SIZE_STEP;
constexpr int BUFF_SIZE_MAX = BUFF_SIZE_STEP * BUFF_SIZE_ENTRIES;
QStringList buffSizeEntries();
int buffSizeOfIndex(int index);
// Entry that shows a stored size: the first not below it, the first entry
// for a size above the largest.
int buffSizeIndexFor(int size);
// Sector size an update may use: the stored size when positive, else the
// entry the selector shows for it.
int usableBuffSize(int size);

// Export title.
constexpr int OUT_EXE_TITLE_MAX_LEN = 128;
constexpr const char DEFAULT_OUT_EXE_TITLE[] = "KELTODfu";
// Bytes the title takes in the GB2312 code page the export writes: 2 for a
// character from U+4E00 to U+9FA5, 1 for any other.
int titleWeight(const QString& title);
// The typed title without \ / : * ? " < > | and cut to the longest beginning
// that weighs at most OUT_EXE_TITLE_MAX_LEN.
QString cleanTitle(const QString& typed);
// The title names one file in the export folder: typing would leave it as it
// is (no separator or other forbidden character, not too long), it is not
// empty and not "." or "..". A title from a settings file may be anything.
bool titleIsFileName(const QString& title);
