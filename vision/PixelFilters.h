#pragma once

#include "platform/PixelBuffer.h"
#include "vision/PersonSegmenter.h"

#include <memory>

namespace qv {

// The picture operations of the webcam's background blur, on the CPU. An object keeps scratch space
// between calls, so a stream of equally sized frames allocates nothing after the first; use one object
// per thread. The static operations keep nothing.
class PixelFilters {
public:
    PixelFilters();
    ~PixelFilters();
    PixelFilters(const PixelFilters&) = delete;
    PixelFilters& operator=(const PixelFilters&) = delete;

    // Gaussian blur with a standard deviation of `radius` pixels into `dst` (same size as `src`, not the
    // same buffer). Pixels beyond the edges repeat the edge, so the picture's border keeps its
    // brightness. Radii above 4 are blurred on a copy reduced by up to 8× and scaled back up, which is
    // indistinguishable at such radii and many times faster.
    void gaussianBlur(const PixelBuffer& src, double radius, PixelBuffer& dst);

    // `mask` stretched (bilinear) to cover exactly `width`×`height`, into `out` (whose memory is reused
    // when it already has that size).
    static void scaleMask(const PersonMask& mask, int width, int height, PersonMask& out);
    // Softens a mask's edges in place with a Gaussian of `radius` pixels (edges repeated).
    static void softenMask(PersonMask& mask, double radius);

    // dst = foreground where the matte is 255, background where it is 0, mixed in between (all three
    // pictures and the matte of one size; dst may be either input).
    static void blendWithMask(const PixelBuffer& foreground, const PixelBuffer& background,
                              const PersonMask& matte, PixelBuffer& dst);
    // dst = src flipped left to right (same size, not the same buffer).
    static void mirrorHorizontally(const PixelBuffer& src, PixelBuffer& dst);
    // dst = src (same size).
    static void copyPixels(const PixelBuffer& src, PixelBuffer& dst);

private:
    struct Scratch;
    std::unique_ptr<Scratch> m_scratch;
};

} // namespace qv
