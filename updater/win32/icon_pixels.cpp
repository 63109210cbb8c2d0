/*
 * Renders each icon by point sampling. For a point of the unit square, sample() decides with
 * rounded-rectangle, circle and convex-polygon tests whether the point lies in the icon's shape
 * and which colour it has there. iconPixels lays a 4 x 4 grid of such points over every pixel,
 * averages the colours of the points that hit, and sets alpha from the share of hits, which
 * smooths the edges. A pixel none of whose points hits stays fully transparent.
 */
#include "icon_pixels.h"

#include <algorithm>

namespace {

struct Colour {
    uint8_t r, g, b;
};

// The point is first limited to the rectangle, then compared with its nearest point in the inner
// rectangle shrunk by rad. Along the straight sides that distance is zero; only near a corner must
// it be at most rad. For the App square (l=t=0.06, w=h=0.88, rad=0.18), the point (0.07, 0.07)
// lies 0.17 from (0.24, 0.24) in each axis, about 0.24 away, so it is outside.
bool inRoundedRect(double x, double y, double l, double t, double w, double h, double rad) {
    if (x < l || y < t || x > l + w || y > t + h)
        return false;
    const double cx = std::clamp(x, l + rad, l + w - rad);
    const double cy = std::clamp(y, t + rad, t + h - rad);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

// A circle of radius 0.45 centred in the unit square, leaving a border of 0.05 on every side.
bool inCircle(double x, double y) {
    return (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) <= 0.45 * 0.45;
}

// Left of every edge of a convex polygon given clockwise (in screen axes).
bool inConvex(double x, double y, const double (*pts)[2], int n) {
    for (int i = 0; i < n; ++i) {
        const double* a = pts[i];
        const double* b = pts[(i + 1) % n];
        // The cross product is negative when the point is on the wrong side of this edge. Zero, a
        // point on the edge, counts as inside.
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0)
            return false;
    }
    return true;
}

// The colour at a point of the unit square; alpha 0 outside the shape.
bool sample(IconKind kind, double x, double y, Colour& c) {
    const Colour white{255, 255, 255};
    switch (kind) {
        case IconKind::App: {
            if (!inRoundedRect(x, y, 0.06, 0.06, 0.88, 0.88, 0.18))
                return false;
            // The arrow points down: a shaft from y 0.18 to 0.5, then a triangular head down to
            // 0.8. A point in either part is white.
            static const double shaft[4][2] = {{0.42, 0.18}, {0.58, 0.18}, {0.58, 0.5}, {0.42, 0.5}};
            static const double head[3][2] = {{0.26, 0.5}, {0.74, 0.5}, {0.5, 0.8}};
            const bool arrow = inConvex(x, y, shaft, 4) || inConvex(x, y, head, 3);
            c = arrow ? white : Colour{0, 120, 215};
            return true;
        }
        case IconKind::Start: {
            if (!inCircle(x, y))
                return false;
            static const double play[3][2] = {{0.38, 0.27}, {0.74, 0.5}, {0.38, 0.73}};
            c = inConvex(x, y, play, 3) ? white : Colour{0, 170, 0};
            return true;
        }
        case IconKind::Stop: {
            if (!inCircle(x, y))
                return false;
            const bool square = x >= 0.32 && x <= 0.68 && y >= 0.32 && y <= 0.68;
            c = square ? white : Colour{200, 0, 0};
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<uint32_t> iconPixels(IconKind kind, int size) {
    // Zero is fully transparent, so a pixel with no hits needs no write.
    std::vector<uint32_t> out(size_t(size) * size, 0);
    constexpr int n = 4;  // n x n samples a pixel: smooth edges
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int hits = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    Colour c{};
                    // Samples sit at the centres of an n x n grid inside the pixel: px 0, sx 0 and
                    // n 4 give x = 0.125 / size.
                    const double x = (px + (sx + 0.5) / n) / size;
                    const double y = (py + (sy + 0.5) / n) / size;
                    if (sample(kind, x, y, c)) {
                        ++hits;
                        r += c.r;
                        g += c.g;
                        b += c.b;
                    }
                }
            }
            if (hits == 0)
                continue;
            // Alpha is the share of the 16 samples that hit: 8 hits give 255 * 8 / 16 = 127. The
            // colour is the plain mean of the hits, as the format is not premultiplied.
            const uint32_t a = uint32_t(255 * hits / (n * n));
            out[size_t(py) * size + px] = (a << 24) | (uint32_t(r / hits) << 16) |
                                          (uint32_t(g / hits) << 8) | uint32_t(b / hits);
        }
    }
    return out;
}
