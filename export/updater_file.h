// Exported updater files: the template followed by the payload. Writes one
// (the tool's and the command line's export) and reads back what one
// carries (the updater at start and `keltodfu export info`).
#pragma once

#include <string>
#include <utility>

#include "bytes.h"
#include "dfu_program.h"
#include "payload.h"

namespace updater_file {

// Default window title of an updater whose payload carries none.
constexpr const char* DEFAULT_TITLE = "KELTODFU";

enum class WriteError {
    None,
    NoImage,
    TemplateUnreadable,
    TitleNotGb2312,  // a character GB2312 cannot encode
    TitleTooLong,    // more than 128 GB2312 bytes
    SettingOutOfRange,
    TargetUnwritable,
    TargetIsAnInput,  // the target is the image or the template itself
    TemplateNotForTarget,  // the template is no program of the chosen system
    TransferRefused,       // the updater could never send this image with these settings
};
const char* writeErrorText(WriteError e);

// Why an updater with `s` could never send an image of `imageSize` bytes
// (the same refusal as the update's own check); empty when it could.
std::string transferRefusal(const payload::Settings& s, uint64_t imageSize);

// The settings record's plain length and its scrambled bytes; {0, {}} when a
// value does not fit its field.
std::pair<size_t, Bytes> getCfgEncodeBytes(const payload::Settings& s);

// Reads the template whole and writes it, followed by the payload carrying
// `titleUtf8`, `image` (the whole image file) and `s`, to `outPath` with its
// run bits set. The target is replaced only once the whole file is written.
// With `why`, a target that cannot be written gets the system's reason.
WriteError outputDfuExe(const std::string& templatePath, const std::string& outPath,
                        const std::string& titleUtf8, const Bytes& image,
                        const payload::Settings& s, std::string* why = nullptr);

// What an exported updater carries.
struct Loaded {
    std::string title;       // UTF-8; DEFAULT_TITLE when the payload has none
    bool titleValid = true;  // false: the title bytes are not GB2312 (default kept)
    payload::Settings settings;
    DfuProgram image;  // whole image file, validated as the updater takes it
    bool isSigned = false;  // a signature's certificate table ends the file
    std::string signer;     // its signer's name where readable; empty otherwise
};

// Reads `path` and checks its payload and image in the updater's order. The
// payload ends the file, or, in a signed Windows program, the certificate
// table that ends the file follows it; a table anywhere else is a damage.
// False with a short English reason in `why` on any failure.
bool loadPayload(const std::string& path, Loaded& out, std::string* why = nullptr);
// The same for the bytes of a whole file.
bool loadPayloadBytes(const Bytes& file, Loaded& out, std::string* why = nullptr);
// The updater's image check: header, and the digest when the image holds one;
// an image shorter than its header and body is refused.
bool acceptImage(const Bytes& image, DfuProgram& out, std::string* why = nullptr);

}  // namespace updater_file
