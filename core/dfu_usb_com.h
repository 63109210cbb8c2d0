// Builders of DFU request reports and checkers of the device's replies.
// Stateless: no I/O, no timing; the transport frames and moves the bytes.
#pragma once

#include <cstdint>
#include <utility>

#include "bytes.h"

class DfuUsbCom {
public:
    static constexpr uint8_t REPORT_ID = 10;
    static constexpr int CMD_INDEX = 1;
    static constexpr int DATAS_INDEX = 2;
    static constexpr int DATAS_MAX_LEN = 62;
    static constexpr int CMD_HEAD_LEN = 2;

    static constexpr uint8_t RET_SUCCESS = 0;
    static constexpr uint8_t CONTROLLER_AREA = 0;
    static constexpr uint8_t APP_AREA = 1;

    static constexpr uint8_t CONNECT_CMD = 0x55;
    static constexpr uint8_t GET_VERSION_CMD = 0x00;
    static constexpr uint8_t CHECK_VERSION_CMD = 0x01;
    static constexpr uint8_t DFU_START_CMD = 0x02;
    static constexpr uint8_t DFU_FINISH_CMD = 0x03;
    static constexpr uint8_t DFU_END_CMD = 0x04;
    static constexpr uint8_t DFU_BOOT_CMD = 0x06;
    static constexpr uint8_t DFU_TRAN_CMD = 0x10;
    static constexpr uint8_t MOUSE_ENABLE_CMD = 0x20;

    // Time limits of the host side, in milliseconds.
    static constexpr int REPLY_TIMEOUT_MS = 200;
    static constexpr int START_RESULT_TIMEOUT_MS = 3000;
    static constexpr int SECTOR_ACK_TIMEOUT_MS = 1000;
    static constexpr int FINISH_RESULT_TIMEOUT_MS = 1000;

    static Bytes getCmdHead(uint8_t cmd);
    static bool checkCmd(uint8_t cmd, const Bytes& report);
    static Bytes getCmdDatas(uint8_t cmd, const Bytes& datas);
    static bool checkReportDatas(uint8_t cmd, const Bytes& report, const Bytes& expected = {});

    static Bytes getConnectCmd();
    static bool checkConnectReport(const Bytes& report);

    static Bytes getGetVersionCmd(uint8_t area);
    // (ok, the 8 version bytes; empty on failure)
    static std::pair<bool, Bytes> checkGetVersionReport(const Bytes& report, uint8_t area);

    // Empty when the version has fewer than 8 bytes, the address is negative
    // or the size is not positive.
    static Bytes getCheckVersionCmd(int64_t loadAddr, const Bytes& version, int64_t size,
                                    uint32_t crc32);
    // (ok, area the device assigns the image to; 0 on failure)
    static std::pair<bool, uint8_t> checkCheckVersionReport(const Bytes& report);

    static Bytes getDFUStartCmd();
    static bool checkDFUStartReport(const Bytes& report);
    static bool checkDFUStartResult(const Bytes& report);

    // Empty for more than 62 data bytes.
    static Bytes getDFUTransferCmd(const uint8_t* data, size_t len);
    static Bytes getDFUTransferCmd(const Bytes& data) {
        return getDFUTransferCmd(data.data(), data.size());
    }
    static bool checkDFUTransferReport(const Bytes& report, uint32_t sector);

    static Bytes getDFUFinishCmd();
    static bool checkDFUFinishReport(const Bytes& report);
    // (result byte is success, device CRC-32); (false, 0) for a short reply.
    static std::pair<bool, uint32_t> checkDFUFinishResult(const Bytes& report);

    static Bytes getDFUEndCmd(uint8_t restartFlag = 0);
    static bool checkDFUEndReport(const Bytes& report);

    static Bytes getDFUBootMode(uint8_t mode = 0);
    static bool checkDFUBootReport(const Bytes& report);

    static Bytes getSetMouseEnableCmd(uint8_t enable);
    static bool checkSetMouseEnable(const Bytes& report, uint8_t enable);
};
