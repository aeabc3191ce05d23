#pragma once

#include "platform/PixelBuffer.h"
#include "scene/CursorAssetDescriptor.h"
#include "scene/CursorRenderDescriptor.h"

#include <array>
#include <optional>
#include <vector>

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

// The arrow as the GPU renderer's cursor texture holds it: the built-in arrow at 128 x 128 points and two
// pixels per point, in straight colour (fully transparent pixels white, the colour of the arrow's outline,
// so that filtering toward them does not darken the edge). None when the arrow cannot be drawn.
PixelBufferRef cursorTexturePicture();

// A picture and its mip levels held on the CPU as a GL texture holds them (straight BGRA; each level the
// 2 x 2 box average of the one above, sides halved and rounded down), sampled the way the GPU samples it
// with linear filtering between texels and between levels, clamped to the edge.
class CpuMipTexture {
public:
    explicit CpuMipTexture(const PixelBuffer& picture);

    int width() const { return m_levels.front().width; }
    int height() const { return m_levels.front().height; }
    int levelCount() const { return static_cast<int>(m_levels.size()); }
    // Straight (B, G, R, A) in 0…1 at texture coordinates (u, v), level of detail `lod`.
    std::array<float, 4> sample(float u, float v, float lod) const;
    // Whether every sample within (reachU, reachV) of (u, v), reading levels up to `level`, is fully
    // transparent for certain: farther than two of that level's texels from any texel that is not.
    bool transparentAround(float u, float v, float reachU, float reachV, int level) const;

private:
    struct Level {
        int width = 0;
        int height = 0;
        std::vector<float> values; // B, G, R, A in 0…1, rows `width` texels long
    };
    std::array<float, 4> sampleLevel(int level, float u, float v) const;
    std::vector<Level> m_levels;
    std::array<float, 4> m_opaqueBounds{}; // u0, v0, u1, v1 around every texel with alpha above 0
};

// The GPU renderer's cursor as its cursor program draws it, made on the CPU one picture pixel per target
// pixel, so that drawing the picture 1:1 over those pixels gives the same frame. Texture coordinates are
// those of the cursor texture: the centre of picture pixel (x, y) reads at
// origin + (x + 0.5) * xStep + (y + 0.5) * yStep; pixels reading outside `inside` (the quad the shader
// would draw) are left transparent. `halfLine` and `sigma` are the shader's motion line and Gaussian,
// in texture coordinates; with neither, each pixel is one trilinear read at the level of detail its
// footprint asks for, as a plain textured quad draws it.
struct CursorBlurGeometry {
    int width = 0;
    int height = 0;
    std::array<double, 2> origin{};
    std::array<double, 2> xStep{};
    std::array<double, 2> yStep{};
    std::array<double, 4> inside{}; // u0, v0, u1, v1
    std::array<double, 2> halfLine{};
    std::array<double, 2> sigma{};
    friend bool operator==(const CursorBlurGeometry&, const CursorBlurGeometry&) = default;
};

// Where the cursor of a descriptor on the zoomed screen (cursorOnZoomedScreen) is drawn, in the drawing's
// own units (pixels on the CPU, view units on the GPU): the built-in arrow shrunk by the idle scale about
// its hot spot, turned about the hot spot, and the blur's line and reach in the unturned arrow's frame.
// Both renderers place it with this one function so that they agree.
struct CursorPlacement {
    Point origin;                 // the unturned arrow's top-left corner (texture coordinates 0, 0)
    Point pivot;                  // the hot spot, which the turn leaves in place
    double width = 0, height = 0; // the arrow's size after the idle scale
    bool rotated = false;         // |rotationZ| above 0.001
    double cosT = 1, sinT = 0;    // the turn, counter-clockwise as seen
    double motion = 0;            // half the motion line's length, 0 below 0.01 descriptor pixels
    double sigma = 0;             // the idle Gaussian's deviation, 0 below 0.01 descriptor pixels
    double lineX = 0, lineY = 0;  // half the motion line in the unturned arrow's frame
    double padX = 0, padY = 0;    // how far a blurred arrow's quad reaches beyond the arrow (0 unblurred)

    bool blurred() const { return motion > 0 || sigma > 0; }
    // A point of the unturned arrow's frame turned about the pivot: in y-down units a counter-clockwise
    // turn as seen is (x cos + y sin, -x sin + y cos).
    Point turned(Point p) const;
};

// `base` is where the descriptor's drawOrigin lands, `size` its size in these units, `scale` how many
// units one descriptor pixel measures (for the blur's lengths). The turn is worked out in units where
// both axes measure alike.
CursorPlacement cursorPlacement(const CursorRenderDescriptor& cursor, Point base, Size size, double scale);

// Straight BGRA (colour of fully transparent pixels black); into `out`, which must be at least the
// geometry's size.
void drawBlurredCursor(const CpuMipTexture& texture, const CursorBlurGeometry& geometry, PixelBuffer& out);

// Picture rows [y0, y1) as premultiplied (B, G, R, A) floats in 0…1, `geometry.width` pixels of four
// floats each, row y0 first at `out`. Each pixel depends on nothing but its place, so rows may be drawn
// in parts on several threads and give the same picture.
void drawCursorRows(const CpuMipTexture& texture, const CursorBlurGeometry& geometry, int y0, int y1,
                    float* out);

} // namespace qv
