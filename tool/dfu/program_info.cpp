/*
 * Formats what the DFU page shows about a loaded image and gives access to its raw bytes and path.
 * programInfoLines() reads the DfuProgram header and file fields and builds coloured lines of
 * version, addresses, sizes, hash and header fields. It uses hex() for fixed-width numbers and
 * fileSizeKbText() for the file size. imageFileFilters() gives the open dialog's filter entries in
 * the page's language.
 */
#include "program_info.h"

#include "dfu_program.h"
#include "language_control.h"
#include "text_ids.h"

namespace {

QString hex(qulonglong value, int digits) {
    // Example: hex(0x8000, 8) gives "0x00008000"; toUpper changes only the digits, since the
    // prefix is added afterwards.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

const QString kGap = QStringLiteral("   ");

}  // namespace

QStringList imageFileFilters(const LanguageControl& texts) {
    // The first filter is fixed text; the other two take their names from texts.
    return {QStringLiteral("File (*.bin)"),
            texts.getStr(txt::IMAGE_FILES_STR) + QStringLiteral(" (*.bin *.img)"),
            texts.getStr(txt::ALL_FILES_STR) + QStringLiteral(" (*)")};
}

QString fileSizeKbText(size_t bytes) {
    // Three decimals, then trailing zeros and a bare point are dropped: 1536 bytes give
    // "1.5KB(0x600)", and 2048 give "2KB(0x800)".
    QString kb = QString::number(double(bytes) / 1024.0, 'f', 3);
    while (kb.endsWith('0'))
        kb.chop(1);
    if (kb.endsWith('.'))
        kb.chop(1);
    return kb + QStringLiteral("KB(0x") + QString::number(qulonglong(bytes), 16).toUpper() + ')';
}

std::vector<ProgramInfoLine> programInfoLines(const DfuProgram& program,
                                              const LanguageControl& language) {
    // An image that does not exist gives no lines.
    if (!program.isExist())
        return {};
    auto str = [&language](const char* id) { return language.getStr(QString::fromLatin1(id)); };
    const DfuProgramHead& head = program.dfu_head;
    const DfuProgramHeadVersion& ver = head.ih_ver;
    // Example: major 1, minor 2, revision 3 and build 4 give "01-02-0003-00000004".
    const QString version = QStringLiteral("%1-%2-%3-%4")
                                .arg(uint(ver.iv_major), 2, 16, QChar('0'))
                                .arg(uint(ver.iv_minor), 2, 16, QChar('0'))
                                .arg(uint(ver.iv_revision), 4, 16, QChar('0'))
                                .arg(uint(ver.iv_build_num), 8, 16, QChar('0'))
                                .toUpper();
    const QString sizes = str(txt::DFU_PROGRAM_ADDR_STR) + hex(head.ih_load_addr, 8) + kGap +
                          str(txt::DFU_PROGRAM_SIZE_STR) + hex(head.ih_img_size, 8) + kGap +
                          str(txt::DFU_FILE_SIZE_STR) + fileSizeKbText(program.file_datas_size) +
                          kGap + str(txt::DFU_FILE_CRC_STR) + hex(program.file_datas_crc32, 8);
    const QColor black(0, 0, 0);
    return {
        {str(txt::DFU_PROGRAM_VERSION_STR) + version, QColor(200, 100, 0)},
        {sizes, QColor(0, 0, 255)},
        {str(txt::DFU_HASH_VALUE_STR) + QString::fromStdString(program.pg_hash_str),
         QColor(0, 100, 255)},
        {str(txt::DFU_PROGRAM_HEAD_SIZE_STR) + hex(head.ih_hdr_size, 4), black},
        {str(txt::DFU_PG_PROTECT_TLV_SIZE_STR) + hex(head.ih_protect_tlv_size, 4), black},
        {str(txt::DFU_PG_FLAGS_STR) + hex(head.ih_flags, 8), black},
        {str(txt::DFU_PG_PAD1_STR) + hex(head._pad1, 8), black},
    };
}

const Bytes& imageBytes(const DfuProgram& program) {
    // The returned reference points into program and stays valid only while program lives and that
    // field is not reassigned.
    return program.file_datas;
}

const std::string& imageFilePath(const DfuProgram& program) {
    return program.file_path;
}
