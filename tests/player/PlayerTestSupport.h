#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>

namespace qv::test {

// The frame index that tests/fixtures/make-session draws into the top-left corner of every display frame:
// 12 squares of 8x8 pixels at y 8..15, x = 8 + 8k for bit k, white for a set bit. Read at each square's
// centre; -1 when the picture is too small to hold the patch.
inline int64_t framePatchIndex(const PixelBuffer& picture) {
    if (picture.width() < 112 || picture.height() < 16) {
        return -1;
    }
    int64_t index = 0;
    for (int k = 0; k < 12; ++k) {
        const uint8_t* pixel = picture.row(12) + static_cast<size_t>(12 + 8 * k) * 4;
        const int luma = (pixel[0] + pixel[1] + pixel[2]) / 3;
        if (luma > 128) {
            index |= int64_t{1} << k;
        }
    }
    return index;
}

} // namespace qv::test
