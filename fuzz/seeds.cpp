/*
 * Builds seven seed inputs with the same writers the tool uses: two images from buildImage, a
 * payload appended after filler, a settings text, a simulator device description, a stream of
 * simulator socket messages and an update server reply. The returned order is fixed, and
 * write_fuzz_seeds names its files by that index.
 */
#include "seeds.h"

#include <string>

#include "image_writer.h"
#include "payload.h"

std::vector<Bytes> fuzzSeeds() {
    // The body is a pattern of the low byte of i*13; for example byte 20 holds 260 & 0xFF = 4.
    Bytes body(300);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13);
    ImageLayout layout;
    layout.extra_trailer = 16;
    Bytes image = buildImage(body, layout);

    ImageLayout guarded;
    guarded.protected_tlvs = {securityCounterTlv(7), {0x60, {1, 2, 3}}};
    guarded.unprotected_tlvs = {{0x20, Bytes(64, 0x5A)}};
    Bytes guardedImage = buildImage(Bytes(body.begin(), body.begin() + 40), guarded);

    // The payload is appended after 500 bytes of 0x7F instead of at offset 0.
    Bytes exported(500, 0x7F);
    payload::appendPayload(exported, {'T'}, image, {0x46D, 0xC077, 0, 256, 0, "&MI_02"});

    // Mixes a byte order mark, CRLF and LF line ends, spaces around '=', a value that itself
    // contains '=', and a non-ASCII UTF-8 key and value.
    const std::string text =
        "\xEF\xBB\xBFUSB_VID=1133\r\nUSB_PID = 49271\nUSB_FILTER=&MI_02\nDFU_BUUF_SIZE=256\n"
        "LANGUAGE=1\nUSB_DEVICE=a=b\n\xC3\xA4=\xE4\xB8\xAD\n";
    Bytes settings(text.begin(), text.end());

    const std::string description =
        "vid=046d,pid=c077,interface=2,collection=1,app=1.2.3+4,buffer=128,drop=55,"
        "fault=wrong@3,restart=new-path,open=denied,connect-reply=0A56";
    Bytes descriptionBytes(description.begin(), description.end());

    // Simulator socket messages, each a length byte and its body: hello,
    // enumerate, open of a listed path, a write and a close.
    auto le32 = [](Bytes& b, uint32_t v) { appendLe32(b, v); };
    Bytes wire;
    // Prefixes each body with its size as a single byte, which is how fuzz_sim_wire reads the
    // stream back, so each body must stay below 256 bytes.
    auto message = [&](const Bytes& body) {
        wire.push_back(uint8_t(body.size()));
        wire.insert(wire.end(), body.begin(), body.end());
    };
    Bytes hello{1};
    le32(hello, 4242);
    message(hello);
    message({2, 0x6D, 0x04, 0x77, 0xC0});
    const std::string path = "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&0&0&0000#{x}";
    Bytes open{3};
    le32(open, uint32_t(path.size()));
    open.insert(open.end(), path.begin(), path.end());
    message(open);
    Bytes write{4};
    le32(write, 1);
    le32(write, 3);
    // The second 32-bit field of this write body, 3, equals the number of bytes that follow it.
    write.insert(write.end(), {0x00, 0x0A, 0x55});
    message(write);
    Bytes close{6};
    le32(close, 1);
    message(close);

    // An update server's reply, whose address also serves as a member name.
    const std::string reply =
        "fileurl=http://h/version/../a.zip\r\nversion = 14000 \r\n"
        "fileurl=http://127.0.0.1:8/C:\\..\\/./KELTODFUTool_V0.0.014.zip?x#y\n";
    Bytes serverReply(reply.begin(), reply.end());
    return {image, guardedImage, exported, settings, descriptionBytes, wire, serverReply};
}
