// Build helper: packs PNG pictures into one Windows icon file (PNG entries).
// Usage: make_ico OUT.ico IN.png...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes little-endian, the order the icon header and directory use: put16(out, 0x0102) appends 02
// and then 01.
void put16(Bytes& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Reads a big-endian word, the order PNG uses; main has already checked that each file holds at
// least 24 bytes, so offsets 16 to 23 exist.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_ico OUT.ico IN.png...\n");
        return 2;
    }
    std::vector<Bytes> pngs;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Signature (8) + IHDR length and type (8) + width and height (8).
        static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (data.size() < 24 || !std::equal(sig, sig + 8, data.begin())) {
            std::fprintf(stderr, "make_ico: %s is not a PNG file\n", argv[i]);
            return 1;
        }
        pngs.push_back(std::move(data));
    }
    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, unsigned(pngs.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so with two PNGs
    // the first image sits at 38.
    uint32_t offset = uint32_t(6 + 16 * pngs.size());
    for (const Bytes& png : pngs) {
        // Width and height sit right after the IHDR length and type, at bytes 16 and 20.
        uint32_t w = be32(png, 16), h = be32(png, 20);
        if (w == 0 || h == 0 || w > 256 || h > 256) {
            std::fprintf(stderr, "make_ico: sizes from 1 to 256 only\n");
            return 1;
        }
        out.push_back(uint8_t(w == 256 ? 0 : w));  // 0 stands for 256
        out.push_back(uint8_t(h == 256 ? 0 : h));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, uint32_t(png.size()));
        put32(out, offset);
        // Each offset grows by the previous image's size, so the directory holds only if the
        // images are appended below in this same order.
        offset += uint32_t(png.size());
    }
    for (const Bytes& png : pngs)
        out.insert(out.end(), png.begin(), png.end());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // The stream turns false if opening or writing failed, and either failure gives exit code 1.
    return file ? 0 : 1;
}
