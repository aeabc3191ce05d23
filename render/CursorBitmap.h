#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// An immutable cursor picture: premultiplied 32-bit ARGB in native byte order (cairo's
// CAIRO_FORMAT_ARGB32; B, G, R, A in memory on little-endian machines), rows top to bottom.
// `scale` is pixels per point: the picture measures width/scale × height/scale points.
struct CursorBitmap {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    double scale = 1;
    std::vector<std::uint8_t> pixels;

    // The pixel at (x, y) as 0xAARRGGBB (premultiplied).
    std::uint32_t pixel(int x, int y) const;
};

// The built-in arrow (white outline around a black body) for an image of width × height points at
// `scale` pixels per point (2 where there is no screen to ask). The pixel size is the point size times
// the scale, truncated. Pictures are drawn once per pixel size and kept for the life of the process;
// the returned picture is shared and never changes. None when the size is not positive or too large
// to draw. Any thread.
std::shared_ptr<const CursorBitmap> defaultArrowImage(double width, double height, double scale = 2);

} // namespace qv
