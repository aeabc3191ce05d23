#pragma once

#include "platform/PixelBuffer.h"

namespace qv {

// The picture scaled by one factor to fit `width` × `height` and centred, on a canvas of that size:
// area-averaged when it shrinks (libyuv's box filter), bilinear when it grows. The scaled picture is
// placed on whole pixels (its size and offset rounded to the nearest pixel). The bands it does not cover
// are transparent black, or opaque black with `opaqueBands`. None when the picture or the canvas is
// empty. Thread-safe (no state).
PixelBufferRef fitPicture(const PixelBuffer& picture, int width, int height, bool opaqueBands);

} // namespace qv
