#pragma once

#include "model/BackgroundStyle.h"
#include "model/CustomBackgroundItem.h"
#include "model/Geometry.h"
#include "platform/PixelBuffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The canvas behind the recorded screen, painted on the CPU once per change of background or canvas
// size: the GPU renderer turns it into a texture, the CPU compositor draws it under every frame.
//
// Pictures are BGRA pixel buffers with premultiplied alpha, top row first, exactly the canvas size
// (sizes below 1 pixel are raised to 1). Gradients are interpolated in linear light and encoded back
// to sRGB, so their middle does not sag into a murky band. Images (the user's, and the painting
// presets) are decoded from their files no larger than the canvas needs and aspect-filled: scaled to
// cover the canvas and cut equally from both sides of the longer dimension. Nothing here fails: a missing or
// unreadable custom image gives the fallback grey (0.15), a missing painting black, an unreadable colour
// string black. Any thread; may read image files. An image file's picture at one canvas size is made
// once and shared while any caller holds it (the same buffer comes back): callers only read it.
class BackgroundImageComposer {
public:
    // The picture for a style: transparent for none, the colour of a solid, the top-left to
    // bottom-right gradient of a gradient preset, the painting (black without its resource), and for
    // custom the user's item when one is given, else the legacy image path (no path: fallback grey).
    static PixelBufferRef backgroundImage(BackgroundStyle style,
                                          const std::optional<std::string>& customImagePath,
                                          const std::optional<CustomBackgroundItem>& customItem, int width,
                                          int height);
    // An image file aspect-filled to the canvas, or the fallback grey.
    static PixelBufferRef customImage(const std::optional<std::string>& path, int width, int height);
    // The named painting resource aspect-filled, or none when it is missing or unreadable.
    static PixelBufferRef paintingImage(std::string_view name, int width, int height);
    // A user background: image file, solid colour string, or gradient of two colour strings at an angle
    // (customGradientDirection: 0° left to right, 90° bottom to top; through the canvas centre, its ends
    // half a diagonal away).
    static PixelBufferRef customItemImage(const CustomBackgroundItem& item, int width, int height);

    // The resource name of a painting preset ("VarelHaystacks" …); none for other styles. The files
    // live in the resource folder as "paintings/<name>.jpg".
    static std::optional<std::string_view> paintingResourceName(BackgroundStyle style);
    // The part of a w × h picture scaled by s = max(W / w, H / h) that the canvas shows: the scale and
    // the crop origin ((w·s − W) / 2, (h·s − H) / 2) in scaled pixels.
    struct AspectFill {
        double scale = 1;
        Point cropOrigin;
    };
    static AspectFill aspectFill(double pictureWidth, double pictureHeight, double canvasWidth,
                                 double canvasHeight);

    static constexpr double kFallbackGrey = 0.15;
};

// A grey-level mask: 255 inside a rounded rectangle, 0 outside, anti-aliased at the edge. `pixels` has
// pixelWidth × pixelHeight bytes in rows `stride` apart; the mask's top-left pixel lies at `origin` in
// canvas pixels, and it covers `size` of them (the last column and row may be cut by a fractional size).
struct GreyMask {
    Point origin;
    Size size;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) + x];
    }
};

// The mask with which the CPU compositor clips the screen and the webcam: a bitmap of ceil(w) × ceil(h)
// pixels (at least 1 × 1) holding the rounded rectangle inset by half a pixel, corner radius
// min(max(0, r − 0.5), half the shorter side of the inset rectangle), or the whole bitmap for r ≤ 0;
// placed at the rectangle's origin. When no bitmap can be made it is plain white (no clipping).
GreyMask roundedRectMaskImage(const Rect& rect, double cornerRadius);

} // namespace qv
