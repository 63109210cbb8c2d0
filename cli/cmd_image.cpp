// keltodfu image info|verify|create
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "bytes.h"
#include "commands.h"
#include "dfu_program.h"
#include "file_bytes.h"
#include "image_file.h"
#include "image_writer.h"
#include "number_text.h"
#include "tlv_area.h"
#include "version_text.h"

namespace {

// Usage text for the three image subcommands. usage() prints it with an error, and runImageCommand
// hands it to runSubcommand.
const char* kImageUsage =
    "usage: keltodfu image info FILE [--json]\n"
    "       keltodfu image verify FILE\n"
    "       keltodfu image create BODY OUT --version MAJOR.MINOR.REVISION+BUILD\n"
    "                             [--load-addr N] [--header-size N] [--flags N]\n"
    "                             [--pad1 N] [--extra-trailer N]\n"
    "                             [--security-counter N] [--protected-tlv TYPE=HEX]...\n"
    "\n"
    "  info     validate FILE and print its facts\n"
    "  verify   exit 0 when FILE is a valid image, else 1 with the reason\n"
    "  create   write a valid image around the bytes of BODY; --security-counter\n"
    "           and --protected-tlv (repeatable) add entries to a protected TLV area\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal.\n";

// Each parse or argument failure in this file returns this value directly as the process exit
// status, so a caller must not print anything after it.
int usage(const std::string& error) {
    return usageError("image", kImageUsage, error);
}

// Takes only the --json flag and exactly one FILE. It scans the file in Inspect mode, capped at
// DfuProgram::MAX_FILE_SIZE, then prints the header fields, followed by the TLV entries read from
// the trailer that the scan kept.
int imageInfo(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, {}, {"json"}, error))
        return usage(error);
    if (args.positional().size() != 1)
        return usage("info takes one FILE");
    const std::string& path = args.positional()[0];

    const bool json = args.has("json");
    // Inspected as it streams by: facts of any image the protocol can send,
    // without holding the whole file.
    ImageFileScan scan;
    const ImageError e =
        scanImageFile(path, ImageFileMode::Inspect, DfuProgram::MAX_FILE_SIZE, scan);
    // On failure the reason always goes to stderr. With --json a {"valid": false} object also goes
    // to stdout, so a JSON reader still gets an object before the EXIT_FAILED status.
    if (e != ImageError::None) {
        std::fprintf(stderr, "%s: %s\n", terminalSafe(path).c_str(), imageErrorText(e));
        if (json)
            std::printf("{\"valid\": false, \"reason\": \"%s\"}\n", imageErrorText(e));
        return EXIT_FAILED;
    }
    const DfuProgramHead& h = scan.head;
    // The same version bytes are rendered twice: once as decimal text and once as the device's
    // hexadecimal fields.
    const std::string version = versionDecimalText(h.ih_ver.toBytes());
    const std::string versionHex = versionHexText(h.ih_ver.toBytes());
    // Without a protected area the trailer is checked only for its digest, so
    // a valid image may still have a TLV list that cannot be read.
    TlvAreas tlvs;
    // The TLV list is read from offset 0 of the trailer, with the protected-area size taken from
    // the header. Its error never changes the exit status; it only adds tlv_error or a "not
    // readable" line, and the command still returns EXIT_OK.
    const ImageError tlvError =
        readTlvAreas(scan.trailer.data(), scan.trailer.size(), 0, h.ih_protect_tlv_size, tlvs);
    if (json) {
        // "version" as the records give it; the device's fields as version_hex.
        std::printf(
            "{\"valid\": true, \"size\": %llu, \"crc32\": %u, \"sha256\": \"%s\", "
            "\"load_addr\": %u, \"hdr_size\": %u, \"protect_tlv_size\": %u, \"img_size\": %u, "
            "\"flags\": %u, \"pad1\": %u, \"version\": \"%s\", \"version_hex\": \"%s\", "
            "\"tlvs\": [",
            (unsigned long long)scan.size, scan.crc32, scan.hash_hex.c_str(), h.ih_load_addr,
            unsigned(h.ih_hdr_size), unsigned(h.ih_protect_tlv_size), h.ih_img_size, h.ih_flags,
            h._pad1, version.c_str(), versionHex.c_str());
        // Each element after the first is prefixed with ", " (i is nonzero), so the array stays
        // valid JSON for zero, one or many entries.
        for (size_t i = 0; i < tlvs.entries.size(); ++i) {
            const TlvEntry& t = tlvs.entries[i];
            std::printf("%s{\"protected\": %s, \"type\": %u, \"length\": %u}", i ? ", " : "",
                        t.in_protected ? "true" : "false", unsigned(t.type), unsigned(t.length));
        }
        std::printf("]");
        if (tlvError != ImageError::None)
            std::printf(", \"tlv_error\": \"%s\"", imageErrorText(tlvError));
        std::printf("}\n");
        return EXIT_OK;
    }
    // Text output shows sizes in decimal and addresses, flags and pad1 as eight hexadecimal
    // digits.
    std::printf("file              %s\n", terminalSafe(path).c_str());
    std::printf("size              %llu (0x%llX)\n", (unsigned long long)scan.size,
                (unsigned long long)scan.size);
    std::printf("crc32             0x%.8X\n", scan.crc32);
    std::printf("sha256            %s\n", scan.hash_hex.c_str());
    std::printf("load address      0x%.8X\n", h.ih_load_addr);
    std::printf("header size       %u\n", unsigned(h.ih_hdr_size));
    std::printf("protected tlv     %u\n", unsigned(h.ih_protect_tlv_size));
    std::printf("image size        %u\n", h.ih_img_size);
    std::printf("flags             0x%.8X\n", h.ih_flags);
    std::printf("pad1              0x%.8X\n", h._pad1);
    std::printf("version           %s (%s)\n", version.c_str(), versionHex.c_str());
    for (const TlvEntry& t : tlvs.entries) {
        std::printf("tlv %-13s type 0x%.2X, %u bytes\n",
                    t.in_protected ? "protected" : "unprotected", unsigned(t.type),
                    unsigned(t.length));
    }
    if (tlvError != ImageError::None)
        std::printf("tlv list          not readable: %s\n", imageErrorText(tlvError));
    return EXIT_OK;
}

// Takes no options and exactly one FILE. It prints nothing on success. On failure it prints only
// the reason on stderr and returns EXIT_FAILED.
int imageVerify(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, {}, {}, error))
        return usage(error);
    if (args.positional().size() != 1)
        return usage("verify takes one FILE");
    const std::string& path = args.positional()[0];
    // Checked as it streams by: a verify never holds the whole image.
    ImageFileScan scan;
    const ImageError e = scanImageFile(path, ImageFileMode::Check, DfuProgram::MAX_FILE_SIZE, scan);
    if (e != ImageError::None) {
        std::fprintf(stderr, "%s: %s\n", terminalSafe(path).c_str(), imageErrorText(e));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

// TYPE=HEX: a type of 0 to 255 and an even number of hexadecimal digits.
bool parseTlvOption(const std::string& text, TlvItem& out) {
    // The type is the text before the first '='. Everything after it is the hex, so "1=2=3" leaves
    // "2=3", which is odd-length and is refused.
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    const auto type = parseNumber(text.substr(0, eq), 0xFF);
    const std::string hex = text.substr(eq + 1);
    if (!type || hex.size() % 2 != 0)
        return false;
    out.type = uint8_t(*type);
    out.value.clear();
    // The hex is cut into two-character pairs, each a byte from 0 to 0xFF. For example,
    // "0x60=0102ab" gives type 0x60 and the bytes 01 02 AB. An empty HEX passes and gives an entry
    // with no value bytes. On false, `out` may be partly filled, so callers must discard it.
    for (size_t i = 0; i < hex.size(); i += 2) {
        const auto byte = parseUnsignedDigits(hex.substr(i, 2), 16, 0xFF);
        if (!byte)
            return false;
        out.value.push_back(uint8_t(*byte));
    }
    return true;
}

// Takes eight valued options; --protected-tlv may repeat. Exactly BODY and OUT must be given as
// positionals, and --version is required.
int imageCreate(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv,
                    {"version", "load-addr", "header-size", "flags", "pad1", "extra-trailer",
                     "security-counter", "protected-tlv"},
                    {}, error)) {
        return usage(error);
    }
    if (args.positional().size() != 2)
        return usage("create takes BODY and OUT");
    ImageLayout layout;
    std::optional<Bytes> version;
    if (args.has("version"))
        version = parseVersionText(args.value("version"));
    // A missing --version and one that parseVersionText rejects both give the same usage error.
    if (!version)
        return usage("--version MAJOR.MINOR.REVISION+BUILD is required (for example 1.2.3+4)");
    DfuProgramHeadVersion parsed;
    // The parsed version bytes are split into major, minor, revision and build by the head's own
    // version type, and then copied into the layout.
    parsed.setVersionDatas(*version);
    layout.major = parsed.iv_major;
    layout.minor = parsed.iv_minor;
    layout.revision = parsed.iv_revision;
    layout.build = parsed.iv_build_num;
    // Each option's maximum keeps the narrowing casts below lossless. For example, extra-trailer
    // is limited to 0xFFFF - 40 = 65495.
    struct NumOpt {
        const char* name;
        uint64_t max;
        uint64_t* into;
    };
    // These are the defaults for options that are not given: a header size of 32, with everything
    // else 0.
    uint64_t loadAddr = 0, hdrSize = 32, flags = 0, pad1 = 0, extra = 0;
    const NumOpt numbers[] = {{"load-addr", 0xFFFFFFFFull, &loadAddr},
                              {"header-size", 0xFFFF, &hdrSize},
                              {"flags", 0xFFFFFFFFull, &flags},
                              {"pad1", 0xFFFFFFFFull, &pad1},
                              {"extra-trailer", 0xFFFF - 40, &extra}};
    for (const NumOpt& o : numbers) {
        if (!args.has(o.name))
            continue;
        auto v = parseNumber(args.value(o.name), o.max);
        if (!v)
            return usage(strFormat("--%s takes a number from 0 to %llu (0x%llX)", o.name,
                                   (unsigned long long)o.max, (unsigned long long)o.max));
        *o.into = *v;
    }
    // This check runs after the table, so a --header-size that parsed within 0xFFFF can still be
    // refused for being below the head's size.
    if (hdrSize < DfuProgramHead::IMAGE_HEAD_SIZE)
        return usage("--header-size must be at least 32");
    layout.load_addr = uint32_t(loadAddr);
    layout.hdr_size = uint16_t(hdrSize);
    layout.flags = uint32_t(flags);
    layout.pad1 = uint32_t(pad1);
    layout.extra_trailer = uint32_t(extra);
    // The security counter is pushed first, so it always precedes the --protected-tlv entries.
    // Those follow in the order args.values returns them.
    if (args.has("security-counter")) {
        auto counter = parseNumber(args.value("security-counter"), 0xFFFFFFFFull);
        if (!counter)
            return usage("--security-counter takes a number from 0 to 4294967295 (0xFFFFFFFF)");
        layout.protected_tlvs.push_back(securityCounterTlv(uint32_t(*counter)));
    }
    for (const std::string& text : args.values("protected-tlv")) {
        TlvItem entry;
        if (!parseTlvOption(text, entry))
            return usage("--protected-tlv takes TYPE=HEX (for example 0x60=0102ab)");
        layout.protected_tlvs.push_back(entry);
    }

    const std::string& bodyPath = args.positional()[0];
    const std::string& outPath = args.positional()[1];
    Bytes body;
    // The body and the trailer must fit the image's 32-bit sizes.
    const FileReadError read = readRegularFile(bodyPath, 0xFFFF0000u, body);
    if (read != FileReadError::None) {
        std::fprintf(stderr, "keltodfu image: cannot read %s: %s\n", terminalSafe(bodyPath).c_str(),
                     fileReadErrorText(read));
        return EXIT_FAILED;
    }
    // Reading can succeed with zero bytes, so an empty BODY is refused separately, before any
    // image is built.
    if (body.empty()) {
        std::fprintf(stderr, "keltodfu image: %s is empty; an image needs a body\n",
                     terminalSafe(bodyPath).c_str());
        return EXIT_FAILED;
    }
    Bytes image = buildImage(body, layout);
    // buildImage reports that it cannot fit the values by returning an empty image.
    if (image.empty()) {
        std::fprintf(stderr, "keltodfu image: cannot build an image with these values\n");
        return EXIT_FAILED;
    }
    // The output is written only after the whole image has been built, and writeFileAtomic's
    // message reuses the `error` string.
    if (!writeFileAtomic(outPath, image, error)) {
        std::fprintf(stderr, "keltodfu image: %s\n", terminalSafe(error).c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

// Hands the words to runSubcommand with the name-to-handler table and the usage text.
int runImageCommand(const std::vector<std::string>& args) {
    return runSubcommand("image", kImageUsage, args,
                         {{"info", imageInfo}, {"verify", imageVerify}, {"create", imageCreate}});
}
