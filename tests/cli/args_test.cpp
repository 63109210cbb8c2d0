/*
 * Exercises the command-line helpers with gtest. The tests cover bounded number parsing in decimal
 * and hex, and option parsing with repeated, inline and missing values. They also cover escaping
 * of terminal control bytes, how a run's success and interrupt status map to one result and exit
 * code, atomic file writing onto paths that are not regular files, and JSON escaping of invalid
 * UTF-8. Each test feeds fixed inputs and compares exact outputs. The atomic-write test works in a
 * temporary directory named after the process id and removes it at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "args.h"
#include "utf8_text.h"
#include "run_outcome.h"

namespace {

// One parse case: the text, the largest value allowed, whether parseHex or parseNumber runs, and
// the result, which is nullopt where the text must be refused.
struct NumberCase {
    const char* text;
    uint64_t max;
    bool hex;
    std::optional<uint64_t> expected;
};

class NumberParsing : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberParsing, StaysWithinItsMaximum) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(c.hex ? parseHex(c.text, c.max) : parseNumber(c.text, c.max), c.expected) << c.text;
}

// The cases cover the bound and one past it (255 and 256 with a maximum of 255), the full uint64
// range and its overflow, and a 0x prefix accepted by both parsers. They also cover an empty
// string, a trailing letter in decimal and a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Args, NumberParsing,
    ::testing::Values(
        NumberCase{"0", 1, false, 0}, NumberCase{"1", 1, false, 1},
        NumberCase{"2", 1, false, std::nullopt}, NumberCase{"255", 255, false, 255},
        NumberCase{"256", 255, false, std::nullopt},
        NumberCase{"0x3000", 0xFFFFFFFF, false, 0x3000},
        NumberCase{"0x", 0xFF, false, std::nullopt}, NumberCase{"12a", 0xFFFF, false, std::nullopt},
        NumberCase{"", 10, false, std::nullopt},
        NumberCase{"18446744073709551615", UINT64_MAX, false, UINT64_MAX},
        NumberCase{"18446744073709551616", UINT64_MAX, false, std::nullopt},
        NumberCase{"046d", 0xFFFF, true, 0x046D}, NumberCase{"0xC077", 0xFFFF, true, 0xC077},
        NumberCase{"F", 9, true, std::nullopt}, NumberCase{"10000", 0xFFFF, true, std::nullopt},
        NumberCase{"-1", 0xFFFF, true, std::nullopt}));

TEST(Args, OptionsValuesAndErrors) {
    Args a;
    std::string error;
    ASSERT_TRUE(a.parse({"info", "--vid", "046d", "--json", "--filter=&MI_02", "--", "--x"},
                        {"vid", "filter"}, {"json"}, error));
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"info", "--x"}));
    EXPECT_EQ(a.value("vid"), "046d");
    EXPECT_EQ(a.value("filter"), "&MI_02");
    EXPECT_TRUE(a.has("json"));
    EXPECT_FALSE(a.has("path"));

    Args r;
    ASSERT_TRUE(r.parse({"--tlv", "1=aa", "--tlv=2=bb", "--vid", "1", "--vid", "2"}, {"tlv", "vid"},
                        {}, error));
    EXPECT_EQ(r.values("tlv"), (std::vector<std::string>{"1=aa", "2=bb"}));
    EXPECT_EQ(r.value("vid"), "2");  // a repeated single option keeps its last value
    EXPECT_TRUE(r.values("filter").empty());

    Args b;
    // A valued option with no value after it, a flag given "=value", and an unknown option must
    // each fail.
    EXPECT_FALSE(b.parse({"--vid"}, {"vid"}, {}, error));
    EXPECT_NE(error.find("needs a value"), std::string::npos);
    Args c;
    EXPECT_FALSE(c.parse({"--json=1"}, {}, {"json"}, error));
    Args d;
    EXPECT_FALSE(d.parse({"--bogus"}, {}, {}, error));
    EXPECT_NE(error.find("--bogus"), std::string::npos);
}

TEST(Args, TerminalSafeEscapesControlCharacters) {
    struct Case {
        std::string in, out;
    };
    // ESC, DEL and the two-byte C1 control become byte-by-byte \x escapes. Valid multibyte text
    // passes unchanged, while bytes that are not valid UTF-8, such as Latin-1 or a cut sequence,
    // are escaped too. Backslashes are left alone.
    for (const Case& c :
         {Case{"Plain Mouse 3", "Plain Mouse 3"}, Case{"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
          Case{"a\x1b[2Jb", "a\\x1B[2Jb"}, Case{"del\x7f", "del\\x7F"},
          Case{"c1\xc2\x9b"
               "2J",
               "c1\\xC2\\x9B2J"},
          Case{"\xe9\xbc\xa0\xe6\xa0\x87", "\xe9\xbc\xa0\xe6\xa0\x87"},
          Case{"latin1 \xe9t\xe9.img", "latin1 \\xE9t\\xE9.img"},
          Case{"cut \xe6\xa0", "cut \\xE6\\xA0"},
          Case{"\\\\?\\hid#1", "\\\\?\\hid#1"}}) {
        EXPECT_EQ(terminalSafe(c.in), c.out) << c.in;
    }
}

TEST(Args, OneOutcomePerRun) {
    struct Case {
        bool ok;
        int interruptStatus;  // 0: no interrupt
        std::string result;
        int exit;
    };
    // A successful run reports success even if an interrupt came after it. Otherwise a nonzero
    // interrupt status becomes both "stopped" and the exit code, and no interrupt means failure.
    for (const Case& c : {Case{true, 0, "success", EXIT_OK},
                          Case{true, EXIT_INTERRUPTED, "success", EXIT_OK},  // Ctrl-C after it
                          Case{false, EXIT_INTERRUPTED, "stopped", EXIT_INTERRUPTED},
                          Case{false, 129, "stopped", 129},  // a hang-up
                          Case{false, 143, "stopped", 143},  // a termination
                          Case{false, 0, "failure", EXIT_FAILED}}) {
        const RunOutcome o = runOutcome(c.ok, c.interruptStatus);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.exitCode, c.exit);
    }
}

TEST(Args, AtomicWriteRefusesAnOutThatIsNoRegularFile) {
    namespace fs = std::filesystem;
    // The pid in the directory name keeps concurrent test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("args_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::string error;
    EXPECT_FALSE(writeFileAtomic((dir / "folder").string(), {1, 2, 3}, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // A regular file is replaced; a missing folder names the temporary file's cause.
    EXPECT_TRUE(writeFileAtomic((dir / "file").string(), {1, 2, 3}, error)) << error;
    EXPECT_EQ(fs::file_size(dir / "file"), 3u);
    // A missing parent directory fails while creating the temporary file, and the error carries
    // the system message.
    EXPECT_FALSE(writeFileAtomic((dir / "nodir" / "file").string(), {1}, error));
    EXPECT_NE(error.find("temporary file"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    fs::remove_all(dir);
}

// JSON output stays valid UTF-8 whatever bytes a device or a file holds.
TEST(Args, JsonEscapeKeepsTextAndReplacesWhatIsNotUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \"q\" \\ \n\t", "plain \\\"q\\\" \\\\ \\n\\t"},
        {"\x01\x7f", "\\u0001\\u007f"},
        {"升级 €", "升级 €"},                         // two-, three-byte forms kept
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte form kept
        {"a\xFF" "b", "a\\ufffdb"},                 // never a lead byte
        {"\xC0\x80", "\\ufffd\\ufffd"},             // overlong
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate
        {"\xE5\x8D", "\\ufffd\\ufffd"},             // cut short
        {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonEscape(c.in), c.out) << c.in;
        // isUtf8 must agree with jsonEscape: text counts as valid exactly when escaping inserted
        // no replacement.
        EXPECT_EQ(isUtf8(c.in), c.out.find("ufffd") == std::string::npos) << c.in;
    }
}

}  // namespace
