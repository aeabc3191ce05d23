#pragma once

// Helpers for reading drawn frames in the render tests: solid pictures, a plain frame state, pixel
// probes and the bounding box of the pixels a predicate picks.

#include "platform/PixelBuffer.h"
#include "scene/FrameState.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

namespace qv::probe {

struct Bgra {
    int b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Bgra& p) {
        return out << "bgra(" << p.b << ", " << p.g << ", " << p.r << ", " << p.a << ")";
    }
};

inline Bgra at(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
    bool empty = true;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    friend bool operator==(const Box&, const Box&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Box& b) {
        return out << "[" << b.x0 << ", " << b.y0 << ") - [" << b.x1 << ", " << b.y1 << ")"
                   << (b.empty ? " empty" : "");
    }
};

inline Box boxOf(const PixelBuffer& p, const std::function<bool(const Bgra&)>& inside) {
    Box b;
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            if (!inside(at(p, x, y))) {
                continue;
            }
            if (b.empty) {
                b = {x, y, x + 1, y + 1, false};
            } else {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
        }
    }
    return b;
}

inline bool green(const Bgra& p) {
    return p.g > 128 && p.r < 100 && p.b < 100;
}
inline bool blue(const Bgra& p) {
    return p.b > 128 && p.r < 100 && p.g < 100;
}
inline bool red(const Bgra& p) {
    return p.r > 128 && p.g < 100 && p.b < 100;
}

inline PixelBufferRef solidPicture(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    auto p = std::make_shared<PixelBuffer>(w, h);
    p->fill(b, g, r, a);
    return p;
}

// A frame of `w` x `h` whose content rectangle and screen are given; no shadow, webcam or cursor.
inline FrameState frameOf(double w, double h, Rect content, Rect screen) {
    FrameState f;
    f.renderSize = {w, h};
    f.canvasRect = Rect(0, 0, w, h);
    f.contentRect = content;
    f.screen.rect = screen;
    f.screen.presentationRect = f.canvasRect;
    f.shutter.samples = {ShutterSample{}};
    return f;
}

} // namespace qv::probe
