/*
 * Builds the reports the host sends for each device command and checks the replies the device
 * sends back. Every request starts with a two-byte head, the report id and then the command byte,
 * followed by any arguments. Every check first asks for that same head in the reply, then compares
 * or takes the bytes that follow it. The functions are static and share no state. A builder that
 * refuses its arguments returns an empty Bytes.
 */
#include "dfu_usb_com.h"

Bytes DfuUsbCom::getCmdHead(uint8_t cmd) {
    return Bytes{REPORT_ID, cmd};
}

bool DfuUsbCom::checkCmd(uint8_t cmd, const Bytes& report) {
    return report.size() >= 2 && report[0] == REPORT_ID && report[1] == cmd;
}

Bytes DfuUsbCom::getCmdDatas(uint8_t cmd, const Bytes& datas) {
    Bytes out = getCmdHead(cmd);
    out.insert(out.end(), datas.begin(), datas.end());
    return out;
}

// The reply must be at least the head plus the expected bytes, and those bytes are compared from
// index 2 on. With the default empty `expected`, only the head is checked. Example: cmd 0x01,
// report {10, 0x01, 0}, expected {0} passes; report {10, 0x01} fails the length test.
bool DfuUsbCom::checkReportDatas(uint8_t cmd, const Bytes& report, const Bytes& expected) {
    if (report.size() < size_t(CMD_HEAD_LEN) + expected.size())
        return false;
    if (!checkCmd(cmd, report))
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (report[CMD_HEAD_LEN + i] != expected[i])
            return false;
    }
    return true;
}

Bytes DfuUsbCom::getConnectCmd() {
    return getCmdHead(CONNECT_CMD);
}

bool DfuUsbCom::checkConnectReport(const Bytes& report) {
    return checkReportDatas(CONNECT_CMD, report);
}

Bytes DfuUsbCom::getGetVersionCmd(uint8_t area) {
    return getCmdDatas(GET_VERSION_CMD, {area});
}

std::pair<bool, Bytes> DfuUsbCom::checkGetVersionReport(const Bytes& report, uint8_t area) {
    // Byte 2 echoes the area and bytes 3 to 10 are the version record, so a reply shorter than 11
    // bytes is refused before anything is taken from it.
    if (report.size() < 11 || !checkReportDatas(GET_VERSION_CMD, report, {area})) {
        return {false, {}};
    }
    return {true, Bytes(report.begin() + 3, report.begin() + 11)};
}

Bytes DfuUsbCom::getCheckVersionCmd(int64_t loadAddr, const Bytes& version, int64_t size,
                                    uint32_t crc32) {
    // Layout: head, load address (LE32), the first 8 version bytes, size (LE32), CRC-32 (LE32),
    // which makes 2+4+8+4+4 = 22 bytes. Version bytes past the eighth are dropped.
    if (version.size() < 8 || loadAddr < 0 || size <= 0)
        return {};
    Bytes out = getCmdHead(CHECK_VERSION_CMD);
    appendLe32(out, uint32_t(loadAddr));
    out.insert(out.end(), version.begin(), version.begin() + 8);
    appendLe32(out, uint32_t(size));
    appendLe32(out, crc32);
    return out;
}

std::pair<bool, uint8_t> DfuUsbCom::checkCheckVersionReport(const Bytes& report) {
    // Byte 2 must be RET_SUCCESS, and byte 3 is the area that is returned.
    if (report.size() < 4 || !checkReportDatas(CHECK_VERSION_CMD, report, {RET_SUCCESS})) {
        return {false, 0};
    }
    return {true, report[3]};
}

Bytes DfuUsbCom::getDFUStartCmd() {
    return getCmdHead(DFU_START_CMD);
}

bool DfuUsbCom::checkDFUStartReport(const Bytes& report) {
    return checkReportDatas(DFU_START_CMD, report);
}

// The start report and the start result share a head. The first reply needs only that head, while
// the result also needs byte 2 equal to RET_SUCCESS, so the order of the reads tells them apart.
bool DfuUsbCom::checkDFUStartResult(const Bytes& report) {
    return checkReportDatas(DFU_START_CMD, report, {RET_SUCCESS});
}

Bytes DfuUsbCom::getDFUTransferCmd(const uint8_t* data, size_t len) {
    // 62 is 64 minus the 2-byte head, so a transfer request never exceeds 64 bytes.
    if (len > size_t(DATAS_MAX_LEN))
        return {};
    Bytes out = getCmdHead(DFU_TRAN_CMD);
    out.insert(out.end(), data, data + len);
    return out;
}

bool DfuUsbCom::checkDFUTransferReport(const Bytes& report, uint32_t sector) {
    if (!checkReportDatas(DFU_TRAN_CMD, report))
        return false;
    // Short acknowledgements (2 or 3 bytes) carry no sector number to compare.
    if (report.size() >= 4)
        return readLe16(&report[2]) == sector;
    return true;
}

Bytes DfuUsbCom::getDFUFinishCmd() {
    return getCmdHead(DFU_FINISH_CMD);
}

bool DfuUsbCom::checkDFUFinishReport(const Bytes& report) {
    return checkReportDatas(DFU_FINISH_CMD, report);
}

std::pair<bool, uint32_t> DfuUsbCom::checkDFUFinishResult(const Bytes& report) {
    if (report.size() < 7 || !checkReportDatas(DFU_FINISH_CMD, report))
        return {false, 0};
    // The CRC sits in bytes 3 to 6, which is why at least 7 bytes are required. It is returned
    // even when the result byte reports a failure.
    uint32_t crc = readLe32(&report[3]);
    return {report[2] == RET_SUCCESS, crc};
}

Bytes DfuUsbCom::getDFUEndCmd(uint8_t restartFlag) {
    return getCmdDatas(DFU_END_CMD, {restartFlag});
}

bool DfuUsbCom::checkDFUEndReport(const Bytes& report) {
    return checkReportDatas(DFU_END_CMD, report);
}

Bytes DfuUsbCom::getDFUBootMode(uint8_t mode) {
    return getCmdDatas(DFU_BOOT_CMD, {mode});
}

bool DfuUsbCom::checkDFUBootReport(const Bytes& report) {
    return checkReportDatas(DFU_BOOT_CMD, report);
}

Bytes DfuUsbCom::getSetMouseEnableCmd(uint8_t enable) {
    return getCmdDatas(MOUSE_ENABLE_CMD, {enable});
}

// The device must echo the requested enable value in byte 2.
bool DfuUsbCom::checkSetMouseEnable(const Bytes& report, uint8_t enable) {
    return checkReportDatas(MOUSE_ENABLE_CMD, report, {enable});
}
