/*
 * Checks the byte layout of every request the DFU USB link builds, and the checks that accept or
 * refuse each reply. Requests start with report ID 0x0A and a command byte, then the little-endian
 * arguments. Reply checkers compare those two leading bytes and the fields their command needs,
 * ignore trailing bytes, and some return a value beside the verdict. Two parameterized suites hold
 * one case per request or reply, named so a failure names its case.
 */
#include <gtest/gtest.h>

#include "dfu_usb_com.h"

namespace {

using C = DfuUsbCom;

// Gives 0, 1, 2, ... so the last byte of a payload shows whether all of it was copied.
Bytes range(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i);
    return b;
}

// An empty expected vector means the builder must refuse its arguments.
struct RequestCase {
    const char* name;
    Bytes request;
    Bytes expected;
};

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, MatchesWireFormat) {
    EXPECT_EQ(GetParam().request, GetParam().expected);
}

// The check-version request is 22 bytes: ID, command, the 32-bit address, exactly 8 version bytes,
// the 32-bit size and the 32-bit CRC, all little-endian. Here 0x1234 becomes 34 12 00 00. Extra
// version bytes are dropped. Fewer than 8 version bytes, a negative address or a zero size gives
// an empty request. A transfer takes at most 62 data bytes, so 63 bytes give none.
INSTANTIATE_TEST_SUITE_P(
    DfuUsbCom, RequestBytes,
    ::testing::Values(
        RequestCase{"connect", C::getConnectCmd(), {0x0A, 0x55}},
        RequestCase{"version_app", C::getGetVersionCmd(1), {0x0A, 0x00, 0x01}},
        RequestCase{"check_version",
                    C::getCheckVersionCmd(0x3000, {1, 2, 3, 0, 4, 0, 0, 0}, 0x1234, 0xAABBCCDD),
                    {0x0A, 0x01, 0x00, 0x30, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x04,
                     0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xDD, 0xCC, 0xBB, 0xAA}},
        RequestCase{"check_version_only_8_version_bytes",
                    C::getCheckVersionCmd(0, {1, 2, 3, 0, 4, 0, 0, 0, 9, 9}, 1, 0),
                    {0x0A, 0x01, 0, 0, 0, 0, 1, 2, 3, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        RequestCase{"check_version_short_version", C::getCheckVersionCmd(0, {1, 2, 3}, 1, 0), {}},
        RequestCase{
            "check_version_negative_addr", C::getCheckVersionCmd(-1, Bytes(8, 0), 1, 0), {}},
        RequestCase{"check_version_zero_size", C::getCheckVersionCmd(0, Bytes(8, 0), 0, 0), {}},
        RequestCase{"start", C::getDFUStartCmd(), {0x0A, 0x02}},
        RequestCase{"transfer_empty", C::getDFUTransferCmd(Bytes{}), {0x0A, 0x10}},
        RequestCase{"transfer_63_refused", C::getDFUTransferCmd(range(63)), {}},
        RequestCase{"finish", C::getDFUFinishCmd(), {0x0A, 0x03}},
        RequestCase{"end_default_restart", C::getDFUEndCmd(), {0x0A, 0x04, 0x00}},
        RequestCase{"end_no_action", C::getDFUEndCmd(1), {0x0A, 0x04, 0x01}},
        RequestCase{"boot_enter", C::getDFUBootMode(), {0x0A, 0x06, 0x00}},
        RequestCase{"boot_leave", C::getDFUBootMode(1), {0x0A, 0x06, 0x01}},
        RequestCase{"mouse_off", C::getSetMouseEnableCmd(0), {0x0A, 0x20, 0x00}},
        RequestCase{"mouse_on", C::getSetMouseEnableCmd(1), {0x0A, 0x20, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

// 2 head bytes plus 62 data bytes fill a 64-byte report, and the last byte holds data byte 61.
TEST(DfuUsbComTransfer, SixtyTwoDataBytesMakeAFullReport) {
    Bytes req = C::getDFUTransferCmd(range(62));
    ASSERT_EQ(req.size(), 64u);
    EXPECT_EQ(req[0], 0x0A);
    EXPECT_EQ(req[1], 0x10);
    EXPECT_EQ(req[63], 61);
}

// check holds the checker under test; ok is the verdict it must give for reply.
struct ReplyCase {
    const char* name;
    bool (*check)(const Bytes&);
    Bytes reply;
    bool ok;
};

class ReplyChecks : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyChecks, AcceptsOnlyTheExpectedBytes) {
    EXPECT_EQ(GetParam().check(GetParam().reply), GetParam().ok);
}

// These wrappers fix the extra argument or keep only the verdict, so each checker fits the plain
// function pointer in ReplyCase.
bool transfer5(const Bytes& r) {
    return C::checkDFUTransferReport(r, 5);
}
bool mouse0(const Bytes& r) {
    return C::checkSetMouseEnable(r, 0);
}
bool finishOk(const Bytes& r) {
    return C::checkDFUFinishResult(r).first;
}
bool versionApp(const Bytes& r) {
    return C::checkGetVersionReport(r, 1).first;
}
bool checkVersionOk(const Bytes& r) {
    return C::checkCheckVersionReport(r).first;
}

// The transfer reply carries a 16-bit little-endian sector: 05 01 is 261, not 5, and is refused.
// With fewer than 4 bytes the sector is not compared, so a bare head or a single byte 0x07 is
// accepted. A finish result needs status 0 and 4 more bytes. A version reply needs the requested
// area byte and 8 version bytes, 11 in all.
INSTANTIATE_TEST_SUITE_P(
    DfuUsbCom, ReplyChecks,
    ::testing::Values(
        ReplyCase{"connect_echo", C::checkConnectReport, {0x0A, 0x55}, true},
        ReplyCase{"connect_trailing_ignored", C::checkConnectReport, {0x0A, 0x55, 9, 9}, true},
        ReplyCase{"connect_other_cmd", C::checkConnectReport, {0x0A, 0x56}, false},
        ReplyCase{"connect_report_id_11", C::checkConnectReport, {0x0B, 0x55}, false},
        ReplyCase{"connect_one_byte", C::checkConnectReport, {0x0A}, false},
        ReplyCase{"start_first", C::checkDFUStartReport, {0x0A, 0x02}, true},
        ReplyCase{"start_result_ok", C::checkDFUStartResult, {0x0A, 0x02, 0x00}, true},
        ReplyCase{"start_result_fail", C::checkDFUStartResult, {0x0A, 0x02, 0x01}, false},
        ReplyCase{"start_result_short", C::checkDFUStartResult, {0x0A, 0x02}, false},
        ReplyCase{"finish_first", C::checkDFUFinishReport, {0x0A, 0x03}, true},
        ReplyCase{"end", C::checkDFUEndReport, {0x0A, 0x04, 0x55}, true},
        ReplyCase{"boot", C::checkDFUBootReport, {0x0A, 0x06}, true},
        ReplyCase{"boot_id_11", C::checkDFUBootReport, {0x0B, 0x06}, false},
        ReplyCase{"mouse_same_byte", mouse0, {0x0A, 0x20, 0x00}, true},
        ReplyCase{"mouse_other_byte", mouse0, {0x0A, 0x20, 0x01}, false},
        ReplyCase{"mouse_missing_byte", mouse0, {0x0A, 0x20}, false},
        ReplyCase{"transfer_sector_5", transfer5, {0x0A, 0x10, 0x05, 0x00}, true},
        ReplyCase{"transfer_sector_261", transfer5, {0x0A, 0x10, 0x05, 0x01}, false},
        ReplyCase{"transfer_head_only", transfer5, {0x0A, 0x10}, true},
        ReplyCase{"transfer_three_bytes", transfer5, {0x0A, 0x10, 0x07}, true},
        ReplyCase{"transfer_id_11", transfer5, {0x0B, 0x10, 0x05, 0x00}, false},
        ReplyCase{"finish_result_ok", finishOk, {0x0A, 0x03, 0x00, 1, 2, 3, 4}, true},
        ReplyCase{"finish_result_fail", finishOk, {0x0A, 0x03, 0x01, 1, 2, 3, 4}, false},
        ReplyCase{"finish_result_short", finishOk, {0x0A, 0x03, 0x00, 1, 2, 3}, false},
        ReplyCase{"version_app_ok", versionApp, {0x0A, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        ReplyCase{
            "version_wrong_area", versionApp, {0x0A, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        ReplyCase{"version_10_bytes", versionApp, {0x0A, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7}, false},
        ReplyCase{"version_id_11", versionApp, {0x0B, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        ReplyCase{"check_version_ok", checkVersionOk, {0x0A, 0x01, 0x00, 0x01}, true},
        ReplyCase{"check_version_refused", checkVersionOk, {0x0A, 0x01, 0x01, 0x01}, false},
        ReplyCase{"check_version_no_area", checkVersionOk, {0x0A, 0x01, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DfuUsbComValues, RepliesYieldTheirValues) {
    // A twelfth byte is ignored: the version is exactly bytes 3 to 10.
    auto v = C::checkGetVersionReport({0x0A, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 99}, 1);
    EXPECT_TRUE(v.first);
    EXPECT_EQ(v.second, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // A reply too short for its version gives an empty version.
    EXPECT_TRUE(C::checkGetVersionReport({0x0A, 0x00, 0x00, 1, 2, 3}, 0).second.empty());

    // The second value is the area byte from the reply; a nonzero status byte gives false and 0 in
    // its place.
    EXPECT_EQ(C::checkCheckVersionReport({0x0A, 0x01, 0x00, 0x01}),
              std::make_pair(true, uint8_t(1)));
    EXPECT_EQ(C::checkCheckVersionReport({0x0A, 0x01, 0x02, 0x01}),
              std::make_pair(false, uint8_t(0)));

    // A failed status still returns the CRC read from the 4 following little-endian bytes; too few
    // bytes give false and 0.
    EXPECT_EQ(C::checkDFUFinishResult({0x0A, 0x03, 0x01, 0x78, 0x56, 0x34, 0x12}),
              std::make_pair(false, 0x12345678u));
    EXPECT_EQ(C::checkDFUFinishResult({0x0A, 0x03, 0x00, 0x78, 0x56, 0x34}),
              std::make_pair(false, 0u));
    EXPECT_EQ(C::checkDFUFinishResult({0x0A, 0x03, 0x00, 0xDD, 0xCC, 0xBB, 0xAA}),
              std::make_pair(true, 0xAABBCCDDu));
}

}  // namespace
