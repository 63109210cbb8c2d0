// Without libFuzzer: runs a fuzz target over generated inputs (valid images,
// exported payloads, a settings file, and their truncations and bit flips), so the targets stay
// built and exercised by the ordinary test run.
#include <cstdio>
#include <string>

#include "image_writer.h"
#include "payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main() {
    Bytes body(300);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13);
    ImageSpec layout;
    layout.extra_trailer = 16;
    Bytes image = buildImage(body, layout);
    Bytes exported(500, 0x7F);
    payload::appendPayload(exported, {'T'}, image, {0x46D, 0xC077, 0, 256, 0, "&MI_02"});

    const std::string text =
        "\xEF\xBB\xBFUSB_VID=1133\r\nUSB_PID = 49271\nUSB_FILTER=&MI_02\nDFU_BUUF_SIZE=256\n"
        "LANGUAGE=1\nUSB_DEVICE=a=b\n\xC3\xA4=\xE4\xB8\xAD\n";
    Bytes settings(text.begin(), text.end());

    size_t runs = 0;
    for (const Bytes* seed : {&image, &exported, &settings}) {
        for (size_t len = 0; len <= seed->size(); len += 7) {
            LLVMFuzzerTestOneInput(seed->data(), len);
            ++runs;
        }
        for (size_t at = 0; at < seed->size(); at += 3) {
            Bytes b = *seed;
            b[at] ^= uint8_t(1u << (at % 8));
            LLVMFuzzerTestOneInput(b.data(), b.size());
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
