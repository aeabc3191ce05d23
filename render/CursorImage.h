#pragma once

#include "platform/PixelBuffer.h"
#include "scene/CursorAssetDescriptor.h"
#include "scene/CursorRenderDescriptor.h"

#include <optional>

namespace qv {

// A picture placed on the canvas: premultiplied BGRA whose top-left pixel lies at (x, y) in canvas
// pixels (top-left origin, y down).
struct PlacedPicture {
    int x = 0;
    int y = 0;
    PixelBufferRef pixels;
};

// The redrawn cursor as the CPU compositor draws it, in the descriptor's canvas pixels:
// - the asset's arrow (the built-in arrow bitmap at two pixels per point) sized to the descriptor and
//   shrunk by its idle scale about the hot spot, so the tip stays where it points;
// - turned by `rotationZ` about the hot spot when |rotationZ| > 0.001, counter-clockwise as seen for a
//   positive angle (the GPU renderer turns it the same way);
// - smeared along a line reaching `motionBlurRadius` pixels either way in the direction
//   `motionBlurAngle` (counter-clockwise from +x as seen) when the radius is above 0.01;
// - blurred with a Gaussian of deviation `idleBlur` pixels when that is above 0.01;
// - faded to `opacity` when that is below 0.999.
// The picture is large enough to hold the blurred arrow. None when the arrow cannot be drawn or the
// descriptor gives it no drawable size. Pure apart from the process-wide arrow cache; any thread.
std::optional<PlacedPicture> cursorImage(const CursorRenderDescriptor& cursor,
                                         const CursorAssetDescriptor& asset);

} // namespace qv
