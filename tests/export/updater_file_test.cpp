// Exported updater files on disk: the writer's refusals, the reader's checks
// in the updater's order, and the export's template and target rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "exe_path.h"
#include "image_writer.h"
#include "pe_signature.h"
#include "updater_export.h"
#include "updater_file.h"

namespace {

namespace fs = std::filesystem;
using namespace updater_file;

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which the
// size and content assertions then catch.
Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates before writing, so a changed copy that is shorter than an earlier one never keeps
// stale tail bytes.
void writeAll(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The first bytes of a program of `t`: ELF's magic, or "MZ" whose header
// points at a "PE" signature.
Bytes programHead(updater_export::Target t) {
    // The Linux head is the four ELF magic bytes followed by the identification bytes for 64-bit
    // class, little-endian data and version 1.
    if (t == updater_export::Target::Linux)
        return Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    // The Windows head is 0x48 bytes: the e_lfanew word at 0x3C holds 0x40, and "PE" sits at 0x40,
    // so the whole signature lies inside the bytes a reader is given.
    Bytes head(0x48, 0);
    head[0] = 'M';
    head[1] = 'Z';
    head[0x3C] = 0x40;
    head[0x40] = 'P';
    head[0x41] = 'E';
    return head;
}

Bytes sampleImage(bool withDigest = true) {
    Bytes body(900);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7 + 3);
    ImageLayout s;
    s.major = 1;
    s.minor = 2;
    s.revision = 3;
    s.build = 4;
    Bytes image = buildImage(body, s);
    if (!withDigest)
        image.resize(32 + body.size());  // header and body, no trailer
    return image;
}

// Each test gets its own empty folder holding a template that starts like a program of the host
// system, plus settings whose filter "&MI_02" makes the settings part 13 + 6 = 19 bytes.
class UpdaterFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so concurrent runs and
        // parameterised cases never share files; anything left from an earlier run is removed
        // first.
        dir = fs::temp_directory_path() /
              ("updater_file_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A program of this system, as an export checks.
        templ = programHead(updater_export::hostTarget());
        // The 4000 patterned bytes after the head give a template whose every byte can be compared
        // against the start of the output.
        for (int i = 0; i < 4000; ++i)
            templ.push_back(uint8_t(i * 13 + 1));
        writeAll(dir / "template", templ);
        settings = {0x046D, 0xC077, 1, 512, 3, "&MI_02"};
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes dir/out from dir/template; a test that replaces templ must write it to dir/template
    // again before calling this.
    WriteError write(const std::string& title, const Bytes& image, const payload::Settings& s) {
        return outputDfuExe((dir / "template").string(), (dir / "out").string(), title, image, s);
    }

    fs::path dir;
    Bytes templ;
    payload::Settings settings;
};

TEST_F(UpdaterFile, ExportBeginsWithTheTemplateAndLoadsBack) {
    const Bytes image = sampleImage();
    ASSERT_EQ(write("升级程序 Board", image, settings), WriteError::None);
    const Bytes file = readAll(dir / "out");
    const size_t n = 13 + settings.usb_filter.size();
    // The file is the template, a 128-byte title field, the image, the settings part and a 12-byte
    // trailer; with a Linux head the template is 8 + 4000 = 4008 bytes, so the file is 4008 + 128
    // + image + 19 + 12 bytes.
    ASSERT_EQ(file.size(), templ.size() + 128 + image.size() + n + 12);
    EXPECT_TRUE(std::equal(templ.begin(), templ.end(), file.begin()));
    // Written with its run bits where files carry them; a Windows program
    // runs by its ".exe" name.
    if (std::string(platform::executableSuffix()).empty()) {
        // Checked only where programs carry no suffix, since there the owner's run permission is
        // what lets the output be started.
        EXPECT_NE(fs::status(dir / "out").permissions() & fs::perms::owner_exec, fs::perms::none);
    }

    Loaded u;
    std::string why;
    // On failure why receives the reader's reason, which is printed with the assertion.
    ASSERT_TRUE(loadPayload((dir / "out").string(), u, &why)) << why;
    EXPECT_EQ(u.title, "升级程序 Board");
    EXPECT_EQ(u.settings, settings);
    EXPECT_EQ(u.image.file_datas, image);
    EXPECT_EQ(u.image.dfu_head.ih_ver.toText(), "01-02-0003-00000004");
    EXPECT_FALSE(u.image.pg_hash_str.empty());
}

// One exported file, one change, and whether the updater still takes it.
struct FileCase {
    const char* name;
    // Edits the read file in place; it gets the template, image and settings lengths so it can aim
    // at a byte inside one chosen part.
    std::function<void(Bytes& file, size_t templLen, size_t imageLen, size_t settingsLen)> change;
    bool accepted;
};

// Recomputes the trailer's CRC over every byte before it, template included, so a case that edits
// a size word reaches the size checks instead of failing on the checksum.
void fixChecksum(Bytes& f) {
    writeLe32(&f[f.size() - 4], payload::calcCheckSumCrc(f.data(), f.size() - 4));
}

class UpdaterFileCases : public UpdaterFile, public ::testing::WithParamInterface<FileCase> {};

// Writes a good updater, applies the case's change, saves it as a separate file and expects the
// reader's verdict to equal accepted.
TEST_P(UpdaterFileCases, ReaderDecides) {
    const Bytes image = sampleImage();
    ASSERT_EQ(write("Updater", image, settings), WriteError::None);
    Bytes file = readAll(dir / "out");
    GetParam().change(file, templ.size(), image.size(), 13 + settings.usb_filter.size());
    writeAll(dir / "changed", file);
    Loaded u;
    std::string why;
    EXPECT_EQ(loadPayload((dir / "changed").string(), u, &why), GetParam().accepted) << why;
}

// Both size words in the trailer are stored XORed with this key, so the cases XOR each chosen size
// with it before writing.
const uint32_t K = payload::ENCODE_KEY_VALUE;

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFileCases,
    ::testing::Values(
        FileCase{"unchanged", [](Bytes&, size_t, size_t, size_t) {}, true},
        FileCase{"template_alone", [](Bytes& f, size_t t, size_t, size_t) { f.resize(t); }, false},
        FileCase{"template_byte", [](Bytes& f, size_t, size_t, size_t) { f[100] ^= 1; }, false},
        FileCase{"title_byte", [](Bytes& f, size_t t, size_t, size_t) { f[t + 3] ^= 1; }, false},
        FileCase{"image_byte", [](Bytes& f, size_t t, size_t, size_t) { f[t + 128 + 40] ^= 1; },
                 false},
        FileCase{"settings_byte",
                 [](Bytes& f, size_t t, size_t m, size_t) { f[t + 128 + m + 1] ^= 1; }, false},
        FileCase{"image_size_word", [](Bytes& f, size_t, size_t, size_t) { f[f.size() - 12] ^= 1; },
                 false},
        FileCase{"settings_size_word",
                 [](Bytes& f, size_t, size_t, size_t) { f[f.size() - 8] ^= 1; }, false},
        FileCase{"checksum_upper_bytes",
                 [](Bytes& f, size_t, size_t, size_t) {
                     // Flipping bytes 1 and 3 of the little-endian checksum word leaves the file
                     // accepted, while flipping the low byte is refused: the reader compares only
                     // part of the word.
                     f[f.size() - 3] ^= 0xFF;
                     f[f.size() - 1] ^= 0x5A;
                 },
                 true},
        FileCase{"checksum_low_byte",
                 [](Bytes& f, size_t, size_t, size_t) { f[f.size() - 4] ^= 1; }, false},
        FileCase{"sizes_reach_the_file",
                 [](Bytes& f, size_t, size_t, size_t n) {
                     // n + m + 128 == L - 12: one byte too many.
                     writeLe32(&f[f.size() - 12], uint32_t(f.size() - 12 - 128 - n) ^ K);
                     // The new image size L - 12 - 128 - n equals the template length plus the old
                     // image size, so the parts claim the whole file and leave no template byte.
                     fixChecksum(f);
                 },
                 false},
        FileCase{"sizes_wrap_32_bits",
                 [](Bytes& f, size_t, size_t, size_t) {
                     // 0xFFFFFFF0 + 0x40 is 0x1_0000_0030, which in 32-bit arithmetic wraps to
                     // 0x30, a total that would seem to fit in the file; the reader must still
                     // refuse it.
                     writeLe32(&f[f.size() - 12], 0xFFFFFFF0u ^ K);
                     writeLe32(&f[f.size() - 8], 0x40u ^ K);
                     fixChecksum(f);
                 },
                 false},
        FileCase{"image_size_zero",
                 [](Bytes& f, size_t, size_t, size_t) {
                     // A zero-byte image is refused even though the checksum is valid.
                     writeLe32(&f[f.size() - 12], 0u ^ K);
                     fixChecksum(f);
                 },
                 false},
        FileCase{"settings_below_13",
                 [](Bytes& f, size_t, size_t, size_t) {
                     // Settings shorter than 13 bytes, the length with an empty filter, are
                     // refused.
                     writeLe32(&f[f.size() - 8], 12u ^ K);
                     fixChecksum(f);
                 },
                 false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

struct TitleCase {
    const char* name;
    std::string title;
    WriteError written;
    std::string shown;  // the loaded title
};

class UpdaterTitles : public UpdaterFile, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(UpdaterTitles, TitleIsWrittenAsGb2312OrRefused) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(write(c.title, sampleImage(), settings), c.written);
    // On a refusal the writer must not leave a partial file at the target.
    if (c.written != WriteError::None) {
        EXPECT_FALSE(fs::exists(dir / "out"));  // nothing half-written is left
        return;
    }
    Loaded u;
    ASSERT_TRUE(loadPayload((dir / "out").string(), u));
    EXPECT_EQ(u.title, c.shown);
}

// Concatenates n copies; each "升" is three UTF-8 bytes in the test and two bytes once written as
// GB2312.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The title field holds 128 bytes: 64 GB2312 characters fill it, one more ASCII byte is
// TitleTooLong, an empty title loads back as DEFAULT_TITLE, and text outside GB2312 or not valid
// UTF-8 is TitleNotGb2312.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterTitles,
    ::testing::Values(
        // 64 two-byte characters: exactly 128 bytes, no zero after them.
        TitleCase{"exactly_128_bytes", repeat("升", 64), WriteError::None, repeat("升", 64)},
        TitleCase{"129_bytes", repeat("升", 64) + "x", WriteError::TitleTooLong, ""},
        TitleCase{"all_zero_keeps_default", "", WriteError::None, DEFAULT_TITLE},
        TitleCase{"euro_sign_not_gb2312", "Update €", WriteError::TitleNotGb2312, ""},
        TitleCase{"emoji_not_gb2312", "Update \xF0\x9F\x98\x80", WriteError::TitleNotGb2312, ""},
        TitleCase{"invalid_utf8", "Update \xFF", WriteError::TitleNotGb2312, ""}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST_F(UpdaterFile, WriterRefusals) {
    // An empty image is refused as NoImage.
    EXPECT_EQ(write("T", {}, settings), WriteError::NoImage);
    payload::Settings big = settings;
    big.device_buff_size = 65536;
    EXPECT_EQ(write("T", sampleImage(), big), WriteError::SettingOutOfRange);
    // A template path that does not exist gives TemplateUnreadable.
    EXPECT_EQ(outputDfuExe((dir / "missing").string(), (dir / "out").string(), "T", sampleImage(),
                           settings),
              WriteError::TemplateUnreadable);
    // The target's parent folders do not exist and are not created, so the writer reports
    // TargetUnwritable; none of these refusals leaves a dir/out behind.
    EXPECT_EQ(outputDfuExe((dir / "template").string(), (dir / "no" / "such" / "out").string(), "T",
                           sampleImage(), settings),
              WriteError::TargetUnwritable);
    EXPECT_FALSE(fs::exists(dir / "out"));
    // A target that exists and is not a regular file is never replaced.
    fs::create_directories(dir / "afolder");
    EXPECT_EQ(outputDfuExe((dir / "template").string(), (dir / "afolder").string(), "T",
                           sampleImage(), settings),
              WriteError::TargetUnwritable);
    // The folder survives, so the writer did not remove it to make room for the output.
    EXPECT_TRUE(fs::is_directory(dir / "afolder"));
}

// An updater is usable only with settings the update itself would take.
TEST(UpdaterFileTransfer, RefusalFollowsTheUpdatesOwnCheck) {
    struct Case {
        int64_t buffer, interval;
        uint64_t size;
        const char* refusal;  // a part of the reason; nullptr: usable
    };
    // 65536 * 256 = 16,777,216 bytes fill exactly 65536 sectors of 256 bytes; one byte more rounds
    // up to 65537 sectors, one past what an acknowledgement can number.
    const Case cases[] = {
        {256, 0, 65536ull * 256, nullptr},  // the largest image an acknowledgement numbers
        {256, 0, 65536ull * 256 + 1, "needs 65537 sectors at a buffer of 256 bytes"},
        {1, 0, 70000, "needs 70000 sectors"},
        {0, 0, 100, "buffer size must be greater than 0"},
        {256, -1, 100, "interval must not be negative"},
    };
    for (const Case& c : cases) {
        payload::Settings s;
        s.device_buff_size = c.buffer;
        s.trans_wait = c.interval;
        // transferRefusal returns an empty string when the settings suit an image of this size,
        // and a reason otherwise.
        const std::string why = transferRefusal(s, c.size);
        if (c.refusal == nullptr)
            EXPECT_EQ(why, "") << c.size;
        else
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
}

TEST_F(UpdaterFile, LongFilterTravelsWhole) {
    // The updater keeps "&MI_02" for its device list but shows this filter.
    payload::Settings s = settings;
    // A 64-byte filter makes the settings part 13 + 64 = 77 bytes, so it is the stored size word,
    // not a fixed length, that locates it.
    s.usb_filter = std::string(64, 'F');
    ASSERT_EQ(write("T", sampleImage(), s), WriteError::None);
    Loaded u;
    ASSERT_TRUE(loadPayload((dir / "out").string(), u));
    EXPECT_EQ(u.settings.usb_filter, s.usb_filter);
}

TEST_F(UpdaterFile, ImageRules) {
    // Lacking only the digest trailer: accepted, CRC-32 over every byte, no hash.
    ASSERT_EQ(write("T", sampleImage(false), settings), WriteError::None);
    Loaded u;
    std::string why;
    ASSERT_TRUE(loadPayload((dir / "out").string(), u, &why)) << why;
    EXPECT_TRUE(u.image.pg_hash_str.empty());
    // file_datas_size is 932: the 32-byte header plus the 900-byte body, with no trailer.
    EXPECT_EQ(u.image.file_datas_size, 32u + 900u);
    // Shorter than its header and body: refused.
    Bytes cut = sampleImage(false);
    // Dropping one byte makes the image 931 bytes; the writer still stores it, and only the reader
    // refuses it.
    cut.pop_back();
    ASSERT_EQ(write("T", cut, settings), WriteError::None);
    EXPECT_FALSE(loadPayload((dir / "out").string(), u, &why));
    EXPECT_NE(why.find("header and body"), std::string::npos) << why;
    // A wrong digest: refused.
    Bytes bad = sampleImage();
    // Byte 40 lies in the body, after the 32-byte header, so the stored digest no longer matches,
    // while the file's CRC is computed over the changed bytes and still passes.
    bad[40] ^= 1;
    ASSERT_EQ(write("T", bad, settings), WriteError::None);
    EXPECT_FALSE(loadPayload((dir / "out").string(), u));
}

TEST_F(UpdaterFile, ExportFindsTemplateAndNamesTarget) {
    fs::create_directories(dir / "work" / "res" / "file");
    fs::create_directories(dir / "prog" / "res" / "file");
    const std::string rel = updater_export::templateRelativePath();
    // The working folder first, then the program folder whether or not it holds one.
    EXPECT_EQ(updater_export::findTemplate((dir / "work").string(), (dir / "prog").string()),
              (dir / "prog" / rel).string());
    // Once the working folder holds the template, it is preferred over the program folder.
    writeAll(dir / "work" / rel, templ);
    EXPECT_EQ(updater_export::findTemplate((dir / "work").string(), (dir / "prog").string()),
              (dir / "work" / rel).string());

    // The default name is the title; in a program folder it goes one folder up.
    fs::create_directories(dir / "run" / "inner");
    const fs::path cwd = fs::current_path();
    // The export runs from run/inner so that its target is placed relative to the current folder;
    // the folder is restored right after the call, before any assertion can end the test, because
    // TearDown deletes dir.
    fs::current_path(dir / "run" / "inner");
    updater_export::Request r;
    r.title = "Board.2";
    r.settings = settings;
    r.image = sampleImage();
    r.templatePath = (dir / "template").string();
    // With programFolder set, the updater is written one folder above the current one, here
    // dir/run, named after the title plus the executable suffix.
    r.programFolder = true;
    const updater_export::Result res = updater_export::exportUpdater(r);
    fs::current_path(cwd);
    ASSERT_TRUE(res.ok) << res.reason;
    EXPECT_EQ(res.shownPath, updater_export::withExecutableSuffix("Board.2"));
    EXPECT_TRUE(fs::exists(dir / "run" / res.shownPath));

    // The title is checked even with a custom target: "€" has no GB2312 code, so the export fails
    // with a reason.
    r.customTarget = (dir / "custom").string();
    r.title = "€";
    const updater_export::Result refused = updater_export::exportUpdater(r);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, WriteError::TitleNotGb2312);
    EXPECT_FALSE(refused.reason.empty());
}

TEST(ProgramTarget, HeadersNameTheirSystem) {
    using updater_export::Target;
    Bytes mzOnly = programHead(Target::Windows);
    mzOnly[0x40] = 'X';  // "MZ" without the "PE" it points to
    Bytes peOutside = programHead(Target::Windows);
    peOutside[0x3C] = 0xF0;  // points past the bytes read
    const struct {
        const char* what;
        Bytes head;
        bool program;
        Target target;
    } cases[] = {
        {"ELF", programHead(Target::Linux), true, Target::Linux},
        {"PE", programHead(Target::Windows), true, Target::Windows},
        {"MZ without PE", mzOnly, false, Target::Linux},
        {"PE offset outside", peOutside, false, Target::Linux},
        {"text", Bytes{'#', '!', '/', 'b', 'i', 'n'}, false, Target::Linux},
        {"empty", Bytes{}, false, Target::Linux},
    };
    for (const auto& c : cases) {
        // t starts as Linux; for heads that are not programs its value is not checked.
        Target t = Target::Linux;
        EXPECT_EQ(updater_export::programTargetOf(c.head, t), c.program) << c.what;
        if (c.program) {
            EXPECT_EQ(t, c.target) << c.what;
        }
    }
    Target parsed{};
    EXPECT_TRUE(updater_export::parseTarget("windows", parsed));
    EXPECT_EQ(parsed, Target::Windows);
    EXPECT_TRUE(updater_export::parseTarget("linux", parsed));
    EXPECT_EQ(parsed, Target::Linux);
    // Names are matched case-sensitively, so "Windows" is refused.
    EXPECT_FALSE(updater_export::parseTarget("Windows", parsed));
    EXPECT_EQ(updater_export::withExecutableSuffix("up", Target::Windows), "up.exe");
    // A suffix already present in any letter case is kept, not added a second time.
    EXPECT_EQ(updater_export::withExecutableSuffix("up.EXE", Target::Windows), "up.EXE");
    EXPECT_EQ(updater_export::withExecutableSuffix("up", Target::Linux), "up");
    EXPECT_EQ(updater_export::templateRelativePath(Target::Windows), "res/file/KELTODfu.exe");
}

TEST_F(UpdaterFile, ExportChecksTheTemplateIsAProgramOfTheTarget) {
    using updater_export::Target;
    Bytes body(3000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 5 + 2);
    const struct {
        Target target;
        Target templateOf;
        bool program;
        bool ok;
    } cases[] = {
        {Target::Windows, Target::Windows, true, true},
        {Target::Linux, Target::Linux, true, true},
        {Target::Windows, Target::Linux, true, false},
        {Target::Linux, Target::Windows, true, false},
        {Target::Windows, Target::Windows, false, false},
        {Target::Linux, Target::Linux, false, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(updater_export::targetName(c.target)) + " from " +
                                 (c.program ? updater_export::targetName(c.templateOf) : "text");
        // The template is the chosen head, or three text bytes, followed in both cases by 3000
        // patterned bytes.
        Bytes t = c.program ? programHead(c.templateOf) : Bytes{'n', 'o', 't'};
        t.insert(t.end(), body.begin(), body.end());
        writeAll(dir / "t", t);
        updater_export::Request r;
        r.settings = settings;
        r.image = sampleImage();
        r.templatePath = (dir / "t").string();
        // customTarget has no suffix; for Windows the export appends ".exe", so writtenPath
        // differs from it.
        r.customTarget = (dir / "up").string();
        r.target = c.target;
        const updater_export::Result res = updater_export::exportUpdater(r);
        EXPECT_EQ(res.ok, c.ok) << what << ": " << res.reason;
        if (!c.ok) {
            // A mismatched or non-program template is refused as TemplateNotForTarget, with the
            // target's title in the reason.
            EXPECT_EQ(res.error, WriteError::TemplateNotForTarget) << what;
            EXPECT_NE(res.reason.find(updater_export::targetTitle(c.target)), std::string::npos)
                << res.reason;
            continue;
        }
        const std::string suffix = c.target == Target::Windows ? ".exe" : "";
        EXPECT_EQ(res.writtenPath, (dir / ("up" + suffix)).string()) << what;
        const Bytes out = readAll(res.writtenPath);
        ASSERT_GE(out.size(), t.size()) << what;
        EXPECT_TRUE(std::equal(t.begin(), t.end(), out.begin())) << what;
        Target written{};
        // The written updater, read back from disk, still begins with a program head of the
        // requested system.
        EXPECT_TRUE(updater_export::programTarget(res.writtenPath, written));
        EXPECT_EQ(written, c.target) << what;
        Loaded u;
        EXPECT_TRUE(loadPayload(res.writtenPath, u)) << what;
        // Removing the output lets the next case start without an existing target.
        fs::remove(res.writtenPath);
    }
}

}  // namespace

// Signed updaters. A small PE32+ program as template; "signing" it as
// signing tools do: the file padded with zeros to a multiple of 8 bytes, a
// certificate table appended, the security entry pointing at it and the
// CheckSum rewritten. The payload before the table reads as in the unsigned
// file; a changed payload byte, data after the table or an entry outside the
// file are refused, the last two with the table's reason.
namespace pe {
// In a minimal PE32+ layout, e_lfanew points at 0x80 and the optional header follows the 4-byte
// signature and 20-byte COFF header; CheckSum is at optional+64 and data directories start at
// optional+112, so the 8-byte security entry, number 4, is at +144.
constexpr size_t HEADER = 0x80;                  // "PE\0\0"
constexpr size_t OPTIONAL = HEADER + 24;         // PE32+ optional header
constexpr size_t CHECKSUM = OPTIONAL + 64;
constexpr size_t SECURITY = OPTIONAL + 112 + 32;  // data directory entry 4
// 240 = 112 bytes of fixed fields plus 16 directory entries of 8 bytes each.
constexpr uint16_t OPTIONAL_LEN = 240;

void writeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Builds a 0x400-byte patterned program with the given CheckSum; all directory entries are zeroed,
// so the security entry starts empty.
Bytes program(uint32_t checksum) {
    Bytes p(0x400);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 29 + 5);
    p[0] = 'M';
    p[1] = 'Z';
    writeLe32(&p[0x3C], HEADER);
    writeLe32(&p[HEADER], 0x00004550);  // "PE\0\0"
    // SizeOfOptionalHeader lies at byte 16 of the COFF header.
    writeLe16(&p[HEADER + 4 + 16], OPTIONAL_LEN);
    // 0x20B is the PE32+ optional-header magic.
    writeLe16(&p[OPTIONAL], 0x20B);
    writeLe32(&p[CHECKSUM], checksum);
    writeLe32(&p[OPTIONAL + 108], 16);  // directory entries
    for (size_t i = OPTIONAL + 112; i < OPTIONAL + OPTIONAL_LEN; ++i)
        p[i] = 0;
    return p;
}

// Pads to a multiple of 8 (1234 bytes become 1240) and appends a 24-byte table opened by its
// length, revision 0x0200 and type 0x0002; it then points the security entry at the table's file
// offset and size and stores newChecksum.
void sign(Bytes& f, uint32_t newChecksum) {
    f.resize((f.size() + 7) / 8 * 8, 0);
    const size_t at = f.size();
    Bytes table(24, 0x5A);
    writeLe32(&table[0], uint32_t(table.size()));
    writeLe16(&table[4], 0x0200);
    writeLe16(&table[6], 0x0002);
    f.insert(f.end(), table.begin(), table.end());
    writeLe32(&f[SECURITY], uint32_t(at));
    writeLe32(&f[SECURITY + 4], uint32_t(table.size()));
    writeLe32(&f[CHECKSUM], newChecksum);
}
}  // namespace pe

struct SignedCase {
    const char* name;
    uint32_t templateChecksum;  // 0, or the template's own PE checksum when 1
    std::string filter;         // its length moves the payload's end off 8
    // change edits the signed file; payloadEnd is the length of the unsigned export, where the
    // padding and table begin.
    std::function<void(Bytes& signedFile, size_t payloadEnd)> change;
    const char* refusal;  // nullptr: accepted as signed
};

class SignedUpdaters : public UpdaterFile, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(SignedUpdaters, PayloadBeforeTheSignature) {
    const SignedCase& c = GetParam();
    templ = pe::program(0);
    // Value 1 gives the template a real PE checksum from pe_signature::peChecksum, which is told
    // where the CheckSum and security entry lie.
    if (c.templateChecksum == 1) {
        pe_signature::Table t;
        t.checksumAt = pe::CHECKSUM;
        t.securityAt = pe::SECURITY;
        writeLe32(&templ[pe::CHECKSUM], pe_signature::peChecksum(templ, templ.size(), t));
    }
    writeAll(dir / "template", templ);
    settings.usb_filter = c.filter;
    const Bytes image = sampleImage();
    ASSERT_EQ(write("Signed 升级", image, settings), WriteError::None);
    Bytes file = readAll(dir / "out");
    const size_t payloadEnd = file.size();
    Loaded unsignedRead;
    // Before signing, the same bytes load as an unsigned updater.
    ASSERT_TRUE(loadPayloadBytes(file, unsignedRead));
    EXPECT_FALSE(unsignedRead.isSigned);

    pe::sign(file, 0x00ABCDEF);
    c.change(file, payloadEnd);
    Loaded u;
    std::string why;
    const bool ok = loadPayloadBytes(file, u, &why);
    if (!c.refusal) {
        ASSERT_TRUE(ok) << why;
        EXPECT_TRUE(u.isSigned);
        EXPECT_EQ(u.title, "Signed 升级");
        EXPECT_EQ(u.settings, settings);
        EXPECT_EQ(u.image.file_datas, image);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
}

// end - 14 lies in the settings part, two bytes before the 12-byte trailer; the other refusals
// come from the table check rather than from the payload.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedUpdaters,
    ::testing::Values(
        SignedCase{"aligned", 0, "&MI_02", [](Bytes&, size_t) {}, nullptr},
        SignedCase{"padded", 0, "&MI_0", [](Bytes&, size_t) {}, nullptr},
        SignedCase{"template_checksum", 1, "&MI_02", [](Bytes&, size_t) {}, nullptr},
        SignedCase{"template_checksum_padded", 1, "&MI_002", [](Bytes&, size_t) {}, nullptr},
        SignedCase{"settings_byte", 0, "&MI_02", [](Bytes& f, size_t end) { f[end - 14] ^= 0xFF; },
                   "checksum"},
        SignedCase{"data_after_table", 0, "&MI_02",
                   [](Bytes& f, size_t) { f.push_back('x'); }, "does not end the file"},
        SignedCase{"table_past_end", 0, "&MI_02",
                   [](Bytes& f, size_t) {
                       // Growing the entry's size by 8 makes the table reach 8 bytes past the end
                       // of the file.
                       writeLe32(&f[pe::SECURITY + 4], readLe32(&f[pe::SECURITY + 4]) + 8);
                   },
                   "lies outside the file"},
        SignedCase{"table_in_headers", 0, "&MI_02",
                   [](Bytes& f, size_t) {
                       // Offset 0x40 puts the table inside the PE headers, before the payload,
                       // even though it still ends at the file's end.
                       writeLe32(&f[pe::SECURITY], 0x40);
                       writeLe32(&f[pe::SECURITY + 4], uint32_t(f.size() - 0x40));
                   },
                   "lies outside the file"},
        SignedCase{"table_too_small", 0, "&MI_02",
                   [](Bytes& f, size_t) {
                       // A 4-byte table at the file's end is smaller than the 8 bytes of length,
                       // revision and type that open one.
                       writeLe32(&f[pe::SECURITY], uint32_t(f.size() - 4));
                       writeLe32(&f[pe::SECURITY + 4], 4);
                   },
                   "lies outside the file"}),
    [](const ::testing::TestParamInfo<SignedCase>& i) { return std::string(i.param.name); });

// A signed template goes into an export unsigned: its table, security entry
// and CheckSum left behind, so that the finished updater can be signed.
TEST_F(UpdaterFile, SignedTemplateGoesInUnsigned) {
    Bytes signedTemplate = pe::program(0x1234);
    const Bytes bare = signedTemplate;
    // The signed template carries a table, a security entry and CheckSum 0x5678.
    pe::sign(signedTemplate, 0x5678);
    templ = signedTemplate;
    writeAll(dir / "template", templ);
    ASSERT_EQ(write("T", sampleImage(), settings), WriteError::None);
    Bytes file = readAll(dir / "out");
    Bytes expected = bare;
    // The export must start with the program as it was before signing, with its table dropped, its
    // security entry empty and its CheckSum zero.
    writeLe32(&expected[pe::CHECKSUM], 0);
    ASSERT_GE(file.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
    // Signing the export afterwards gives a file that the reader accepts as signed.
    pe::sign(file, 0x9999);
    Loaded u;
    std::string why;
    EXPECT_TRUE(loadPayloadBytes(file, u, &why)) << why;
    EXPECT_TRUE(u.isSigned);
}
