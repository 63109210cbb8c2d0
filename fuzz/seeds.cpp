#include "seeds.h"

#include <string>

#include "image_writer.h"
#include "payload.h"

std::vector<Bytes> fuzzSeeds() {
    Bytes body(300);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13);
    ImageSpec layout;
    layout.extra_trailer = 16;
    Bytes image = buildImage(body, layout);

    ImageSpec guarded;
    guarded.protected_tlvs = {securityCounterTlv(7), {0x60, {1, 2, 3}}};
    guarded.unprotected_tlvs = {{0x20, Bytes(64, 0x5A)}};
    Bytes guardedImage = buildImage(Bytes(body.begin(), body.begin() + 40), guarded);

    Bytes exported(500, 0x7F);
    payload::appendPayload(exported, {'T'}, image, {0x46D, 0xC077, 0, 256, 0, "&MI_02"});

    const std::string text =
        "\xEF\xBB\xBFUSB_VID=1133\r\nUSB_PID = 49271\nUSB_FILTER=&MI_02\nDFU_BUUF_SIZE=256\n"
        "LANGUAGE=1\nUSB_DEVICE=a=b\n\xC3\xA4=\xE4\xB8\xAD\n";
    Bytes settings(text.begin(), text.end());
    return {image, guardedImage, exported, settings};
}
