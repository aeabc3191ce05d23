#pragma once

// Pictures and frame states shared by the render benchmarks, so the CPU and GPU figures describe the
// same work.

#include "platform/PixelBuffer.h"
#include "scene/FrameState.h"

#include <cstdint>
#include <memory>

namespace qv::bench {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

// A `width` x `height` opaque picture with a busy pattern (no flat areas a renderer could skip).
inline PixelBufferRef patternPicture(int width, int height, uint8_t seed) {
    auto p = std::make_shared<PixelBuffer>(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p->row(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x + seed);
            row[x * 4 + 1] = static_cast<uint8_t>(y ^ x);
            row[x * 4 + 2] = static_cast<uint8_t>(y + seed);
            row[x * 4 + 3] = 255;
        }
    }
    return p;
}

// A 1080p frame with padding 0.08 and a 16:9 screen with rounded corners, centred in the content.
inline FrameState paddedScreenFrame() {
    FrameState f;
    f.renderSize = {kOutputWidth, kOutputHeight};
    f.canvasRect = Rect(0, 0, kOutputWidth, kOutputHeight);
    f.contentRect = Rect(86.4, 86.4, kOutputWidth - 172.8, kOutputHeight - 172.8);
    const double h = f.contentRect.size.height;
    const double w = h * 16 / 9;
    f.screen.rect = Rect((kOutputWidth - w) / 2, 86.4, w, h);
    f.screen.presentationRect = f.canvasRect;
    f.screen.cornerRadius = 0.012 * kOutputHeight;
    return f;
}

} // namespace qv::bench
