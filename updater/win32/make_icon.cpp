// Writes the updater's program icon as an .ico file (16, 32 and 48 pixels,
// 32-bit with alpha). Built and run on the build machine; windres embeds the
// file in KELTODfu.exe.
//   make_icon OUT.ico
#include <cstdio>
#include <string>

#include "icon_pixels.h"

namespace {

void put16(std::string& s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// One image of the file: a bitmap header, the pixels bottom row first, and
// an AND mask of zeros (the alpha decides).
std::string image(int size) {
    std::string s;
    put32(s, 40);
    put32(s, unsigned(size));
    put32(s, unsigned(size * 2));  // colour and mask
    put16(s, 1);
    put16(s, 32);
    for (int i = 0; i < 6; ++i)
        put32(s, 0);
    const auto px = iconPixels(IconKind::App, size);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
            put32(s, px[size_t(y) * size + x]);
    const int maskRow = ((size + 31) / 32) * 4;
    s.append(size_t(maskRow) * size, '\0');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48};
    std::string images[3];
    std::string out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, 3);
    unsigned offset = 6 + 16 * 3;
    for (int i = 0; i < 3; ++i) {
        images[i] = image(sizes[i]);
        out += char(sizes[i]);
        out += char(sizes[i]);
        out += char(0);
        out += char(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, unsigned(images[i].size()));
        put32(out, offset);
        offset += unsigned(images[i].size());
    }
    for (const std::string& im : images)
        out += im;
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
