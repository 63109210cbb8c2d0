// keltodfu export create|info
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "dfu_program.h"
#include "file_bytes.h"
#include "file_path.h"
#include "image_file.h"
#include "process.h"
#include "updater_export.h"
#include "updater_file.h"
#include "version_text.h"
#include "utf8_text.h"

namespace {

// Printed on standard error with every usage error of export create and export info; runSubcommand
// also gets it for --help.
const char* kExportUsage =
    "usage: keltodfu export create IMAGE OUT [--title T] [--vid HEX] [--pid HEX]\n"
    "                              [--filter TEXT] [--buffer BYTES] [--interval MS]\n"
    "                              [--language zh|en] [--template PATH]\n"
    "                              [--target linux|windows]\n"
    "                              [--sign-pkcs12 FILE --sign-password-file FILE]\n"
    "       keltodfu export info FILE [--json]\n"
    "\n"
    "  create   write a standalone updater carrying IMAGE and the update settings\n"
    "  info     print what an exported updater carries, or why it carries nothing valid\n"
    "\n"
    "  --title T         window title, at most 128 bytes in GB2312 (default KELTODfu)\n"
    "  --vid, --pid HEX  device identifiers (default 046D and C077)\n"
    "  --filter TEXT     interface filter (default &MI_02)\n"
    "  --buffer BYTES    device receive-buffer (sector) size, 1 to 65535, default 256\n"
    "  --interval MS     minimum interval between transfer reports, default 0\n"
    "  --language zh|en  language of the updater's window (default zh)\n"
    "  --template PATH   the updater template (default: res/file/KELTODfu, .exe for\n"
    "                    Windows, in the working folder, else beside this program)\n"
    "  --target SYSTEM   the system the updater runs on (default: this one); .exe is\n"
    "                    added to OUT for windows where missing\n"
    "  --sign-pkcs12 FILE         sign the Windows updater with this code-signing\n"
    "                             certificate (PKCS#12) using osslsigncode\n"
    "  --sign-password-file FILE  the certificate's password, read from this file\n";

// Prefixes the error with "keltodfu export:" and prints this usage text, returning EXIT_USAGE, so
// every option error here exits with status 2.
int usage(const std::string& error) {
    return usageError("export", kExportUsage, error);
}

// Signs the written updater with osslsigncode as the release is signed
// (SHA-256; the password read by osslsigncode from its file, never on a
// command line), then checks that the signed file still carries its payload.
bool signUpdater(const std::string& path, const std::string& title, const std::string& pkcs12,
                 const std::string& passwordFile, std::string& why) {
    // osslsigncode writes to a separate file beside the updater, so the unsigned updater stays
    // whole until the signed one has fully replaced it.
    const std::string signedPath = path + ".signed";
    // A negative code is taken to mean the program could not be started at all, and any other
    // non-zero code to mean it ran and failed; both are told apart in the message below.
    const int code = platform::runAndWait(
        "osslsigncode",
        {"sign", "-pkcs12", pkcs12, "-readpass", passwordFile, "-h", "sha256", "-n", title, "-in",
         path, "-out", signedPath},
        true);
    std::error_code ec;
    if (code != 0) {
        // The partly written signed file is dropped; the error_code overload keeps a failed
        // removal from throwing, and its result is ignored.
        std::filesystem::remove(filePath(signedPath), ec);
        why = code < 0 ? "osslsigncode, which signs it, is not installed or cannot be started"
                       : "osslsigncode could not sign it (exit status " + std::to_string(code) +
                             ", its message above)";
        return false;
    }
    // Rename replaces the unsigned updater with the signed one in one step; on failure `ec` is set
    // instead of an exception being thrown.
    std::filesystem::rename(filePath(signedPath), filePath(path), ec);
    if (ec) {
        // The unsigned file is still at `path` here; exportCreate deletes it once this returns
        // false.
        std::filesystem::remove(filePath(signedPath), ec);
        why = "the signed file cannot replace it (" + ec.message() + ")";
        return false;
    }
    // Reads the signed file back from disk, so a signature that spoiled the appended payload is
    // caught here rather than on a device.
    updater_file::Loaded back;
    std::string reason;
    if (!updater_file::loadPayload(path, back, &reason) || !back.isSigned) {
        why = "the signed file carries no readable payload" +
              (reason.empty() ? std::string() : " (" + reason + ")");
        return false;
    }
    return true;
}

// Checks every option and the image's size before reading the image, reads it, writes the updater,
// optionally signs it, and prints the path written. Usage errors exit 2; file, export and signing
// failures exit 1.
int exportCreate(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv,
                    {"title", "vid", "pid", "filter", "buffer", "interval", "language", "template",
                     "target", "sign-pkcs12", "sign-password-file"},
                    {}, error)) {
        return usage(error);
    }
    if (args.positional().size() != 2)
        return usage("create takes IMAGE and OUT");
    // An empty OUT would fall back to a name made from the title.
    if (args.positional()[1].empty())
        return usage("OUT must name the file to write");

    // Defaults match the usage text. Each numeric option replaces its default only when it is
    // given and in range.
    updater_export::Request req;
    req.title = args.value("title", "KELTODfu");
    payload::Settings& s = req.settings;
    s.usb_vid = 0x046D;
    s.usb_pid = 0xC077;
    s.usb_filter = args.value("filter", "&MI_02");
    s.device_buff_size = 256;
    s.trans_wait = 0;
    // One row per numeric option: hexadecimal or decimal parsing, the lowest accepted value, the
    // highest (passed to the parser), the settings field it fills, and the message on failure.
    struct NumOpt {
        const char* name;
        bool hex;
        uint64_t min, max;
        int64_t* into;
        const char* rule;
    };
    const NumOpt numbers[] = {
        {"vid", true, 0, 0xFFFF, &s.usb_vid, "--vid must be 0 to FFFF in hexadecimal"},
        {"pid", true, 0, 0xFFFF, &s.usb_pid, "--pid must be 0 to FFFF in hexadecimal"},
        {"buffer", false, 1, 0xFFFF, &s.device_buff_size,
         "--buffer must be a size from 1 to 65535 bytes"},
        {"interval", false, 0, 0xFFFF, &s.trans_wait, "--interval must be 0 to 65535 ms"},
    };
    // Example: "--buffer 0" parses to 0, which is below min 1, so it is a usage error. "--vid
    // 10000" exceeds max FFFF, so parseHex yields nothing and it is a usage error too.
    for (const NumOpt& o : numbers) {
        if (!args.has(o.name))
            continue;
        auto v =
            o.hex ? parseHex(args.value(o.name), o.max) : parseNumber(args.value(o.name), o.max);
        if (!v || *v < o.min)
            return usage(o.rule);
        *o.into = int64_t(*v);
    }
    // Any value other than exactly "zh" or "en" is refused; zh is stored as 0 and en as 1.
    const std::string lang = args.value("language", "zh");
    if (lang != "zh" && lang != "en")
        return usage("--language must be zh or en");
    s.language = lang == "en" ? 1 : 0;
    // The updater hands a filter of 64 bytes or more to no device list.
    if (s.usb_filter.size() >= 64)
        return usage("--filter must be shorter than 64 bytes");
    // Stored as text and printed by export info: it must be text.
    if (!isUtf8(s.usb_filter))
        return usage("--filter must be UTF-8 text");

    // Without --target the updater is built for the system this tool runs on.
    req.target = updater_export::hostTarget();
    if (args.has("target") && !updater_export::parseTarget(args.value("target"), req.target))
        return usage("--target must be linux or windows");
    const std::string pkcs12 = args.value("sign-pkcs12");
    const std::string passwordFile = args.value("sign-password-file");
    // Either option alone turns signing on, so a lone one reaches the pairing check below instead
    // of being silently ignored.
    const bool sign = args.has("sign-pkcs12") || args.has("sign-password-file");
    if (sign) {
        if (pkcs12.empty() || passwordFile.empty())
            return usage("--sign-pkcs12 and --sign-password-file go together");
        if (req.target != updater_export::Target::Windows)
            return usage("only Windows updaters are signed: add --target windows");
        // Both files must be regular files of at most 1 MiB (1 << 20 bytes). This is checked
        // before anything is written, so a bad path never leaves an updater behind.
        for (const std::string* f : {&pkcs12, &passwordFile}) {
            uint64_t size = 0;
            const FileReadError e = regularFileSize(*f, 1 << 20, size);
            if (e != FileReadError::None) {
                std::fprintf(stderr, "keltodfu export: %s: %s\n", terminalSafe(*f).c_str(),
                             fileReadErrorText(e));
                return EXIT_FAILED;
            }
        }
    }

    const std::string& imagePath = args.positional()[0];
    // What the file's size alone tells comes before reading it: an image the
    // settings could never send is refused without holding it.
    uint64_t imageSize = 0;
    // Only the size is read here. A file too large for DfuProgram, or one that is not a regular
    // file, is refused without loading it.
    const FileReadError sized = regularFileSize(imagePath, DfuProgram::MAX_FILE_SIZE, imageSize);
    if (sized != FileReadError::None) {
        std::fprintf(stderr, "%s: %s\n", terminalSafe(imagePath).c_str(),
                     imageErrorText(imageErrorOf(sized)));
        return EXIT_FAILED;
    }
    // A non-empty string means these settings could never transfer an image of this size, for
    // example too many sectors for the chosen buffer.
    const std::string refusal = updater_file::transferRefusal(s, imageSize);
    if (!refusal.empty()) {
        std::fprintf(stderr, "keltodfu export: %s: %s: %s\n", terminalSafe(imagePath).c_str(),
                     updater_file::writeErrorText(updater_file::WriteError::TransferRefused),
                     refusal.c_str());
        return EXIT_FAILED;
    }
    DfuProgram image;
    if (!image.loadProgramFile(imagePath)) {
        std::fprintf(stderr, "%s: %s\n", terminalSafe(imagePath).c_str(),
                     imageErrorText(image.lastError()));
        return EXIT_FAILED;
    }
    // The updater carries the loaded file's bytes, and the source path is kept beside them.
    req.image = image.file_datas;
    // OUT as given; the export can change the final name (adding .exe for windows), so
    // r.writtenPath is used from here on.
    req.customTarget = args.positional()[1];
    req.templatePath = args.value("template");
    req.imagePath = imagePath;
    const updater_export::Result r = updater_export::exportUpdater(req);
    if (!r.ok) {
        std::fprintf(stderr, "keltodfu export: %s\n", terminalSafe(r.reason).c_str());
        return EXIT_FAILED;
    }
    // Signing comes after the updater is written, because osslsigncode signs the finished file.
    if (sign) {
        std::string why;
        if (!signUpdater(r.writtenPath, req.title, pkcs12, passwordFile, why)) {
            // An unsigned file under the name asked for would be shipped as signed.
            std::error_code ec;
            std::filesystem::remove(filePath(r.writtenPath), ec);
            std::fprintf(stderr, "keltodfu export: %s: %s; no updater written\n",
                         terminalSafe(r.writtenPath).c_str(), terminalSafe(why).c_str());
            return EXIT_FAILED;
        }
    }
    // The written path is the only output on standard output after a successful create.
    std::printf("%s\n", terminalSafe(r.writtenPath).c_str());
    return EXIT_OK;
}

// Reports an updater's payload, in text or with --json. Exit status is 0 only when the payload is
// valid and its settings can send its image.
int exportInfo(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, {}, {"json"}, error))
        return usage(error);
    if (args.positional().size() != 1)
        return usage("info takes one FILE");
    const std::string& path = args.positional()[0];
    updater_file::Loaded u;
    std::string why;
    const bool ok = updater_file::loadPayload(path, u, &why);
    // The platform comes from the program header and does not depend on the payload; with no
    // recognised header it is "unknown".
    updater_export::Target target{};
    const bool program = updater_export::programTarget(path, target);
    const std::string platformText = program ? updater_export::targetName(target) : "unknown";
    if (args.has("json")) {
        if (!ok) {
            // An invalid payload gives only the reason in JSON, and exits 1.
            std::printf("{\"valid\": false, \"reason\": \"%s\"}\n", jsonEscape(why).c_str());
            return EXIT_FAILED;
        }
        const payload::Settings& s = u.settings;
        // Checked against the settings the updater carries, the same test that export create
        // applies before writing.
        const std::string refusal = updater_file::transferRefusal(s, u.image.file_datas_size);
        // Gives the version both as decimal text and as hex of the header's version bytes.
        // "signer" and "unusable_reason" are null when absent.
        std::printf(
            "{\"valid\": true, \"title\": \"%s\", \"title_valid\": %s, \"vid\": \"%.4llX\", "
            "\"pid\": \"%.4llX\", \"filter\": \"%s\", \"buffer\": %lld, \"interval\": %lld, "
            "\"language\": \"%s\", \"version\": \"%s\", \"version_hex\": \"%s\", \"size\": %zu, "
            "\"crc32\": \"%.8X\", "
            "\"sha256\": \"%s\", \"signed\": %s, \"signer\": %s, \"usable\": %s, "
            "\"unusable_reason\": %s, \"platform\": \"%s\"}\n",
            jsonEscape(u.title).c_str(), u.titleValid ? "true" : "false",
            (unsigned long long)s.usb_vid, (unsigned long long)s.usb_pid,
            jsonEscape(s.usb_filter).c_str(), (long long)s.device_buff_size,
            (long long)s.trans_wait, s.language == 0 ? "zh" : "en",
            versionDecimalText(u.image.dfu_head.ih_ver.toBytes()).c_str(),
            versionHexText(u.image.dfu_head.ih_ver.toBytes()).c_str(), u.image.file_datas_size,
            u.image.file_datas_crc32, u.image.pg_hash_str.c_str(), u.isSigned ? "true" : "false",
            jsonStringOrNull(u.signer).c_str(), refusal.empty() ? "true" : "false",
            refusal.empty() ? "null" : ("\"" + jsonEscape(refusal) + "\"").c_str(),
            platformText.c_str());
        // A valid payload whose image cannot be sent still exits 1.
        return refusal.empty() ? EXIT_OK : EXIT_FAILED;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: carries no valid updater payload: %s\n",
                     terminalSafe(path).c_str(), terminalSafe(why).c_str());
        return EXIT_FAILED;
    }
    const payload::Settings& s = u.settings;
    std::printf("file              %s\n", terminalSafe(path).c_str());
    std::printf("platform          %s\n",
                program ? updater_export::targetTitle(target) : "unknown (no program header)");
    // Three cases: unsigned; signed with no signer name found; signed with the signer's name.
    if (!u.isSigned)
        std::printf("signature         none\n");
    else if (u.signer.empty())
        std::printf("signature         signed\n");
    else
        std::printf("signature         signed by %s\n", terminalSafe(u.signer).c_str());
    std::printf("title             %s%s\n", terminalSafe(u.title).c_str(),
                u.titleValid ? "" : " (stored title is not GB2312 text)");
    std::printf("vid               %.4llX\n", (unsigned long long)s.usb_vid);
    std::printf("pid               %.4llX\n", (unsigned long long)s.usb_pid);
    std::printf("filter            %s\n", terminalSafe(s.usb_filter).c_str());
    std::printf("buffer            %lld bytes\n", (long long)s.device_buff_size);
    std::printf("interval          %lld ms\n", (long long)s.trans_wait);
    std::printf("language          %s\n", s.language == 0 ? "zh" : "en");
    std::printf("image version     %s\n", u.image.dfu_head.ih_ver.toText().c_str());
    std::printf("image size        %zu (0x%zX)\n", u.image.file_datas_size,
                u.image.file_datas_size);
    std::printf("image crc32       0x%.8X\n", u.image.file_datas_crc32);
    // An empty digest string is shown as the image ending before its digest.
    std::printf("image sha256      %s\n", u.image.pg_hash_str.empty()
                                              ? "(none: the image ends before its digest)"
                                              : u.image.pg_hash_str.c_str());
    // Valid, but an updater that could never send its image.
    const std::string refusal = updater_file::transferRefusal(s, u.image.file_datas_size);
    // The payload was read, but its settings refuse the transfer, so the updater is reported
    // unusable and the command fails.
    if (!refusal.empty()) {
        std::printf("usable            no: %s\n", refusal.c_str());
        return EXIT_FAILED;
    }
    std::printf("usable            yes\n");
    return EXIT_OK;
}

}  // namespace

// Dispatches on args[0] to create or info. --help anywhere prints kExportUsage, and a missing or
// unknown subcommand is a usage error.
int runExportCommand(const std::vector<std::string>& args) {
    return runSubcommand("export", kExportUsage, args,
                         {{"create", exportCreate}, {"info", exportInfo}});
}
