#pragma once

#include "platform/PixelBuffer.h"
#include "render/RenderScene.h"
#include "scene/FrameState.h"

#include <cstdint>
#include <memory>

namespace qv {

// Draws one FrameState on the CPU, for an export where the only GL renderer is a software rasteriser:
// the same layers, geometry (FrameGeometry.h) and look as GlSceneRenderer — the background, the screen's
// shadow, the screen zoomed by the camera with its rounded corners (integrated over the shutter samples
// while the camera moves), the click ripples, the cursor with its motion and idle blur, and the webcam
// with its shadow, rounded corners and border — written straight into the frame the writer takes
// (opaque BGRA, as the GL read-back hands it), with no GPU round trip.
//
// It draws what the export draws: render units onto pixels one to one from the top-left corner (the
// viewport is the frame's render size, the target its encoded size; whatever lies beyond is cut off).
//
// Where the time goes, and why it is cheap: the background and the screen's shadow are drawn once into
// a cached picture and copied (only the ring around the screen) while the screen's rectangle rests; the
// screen is scaled with a separable bilinear filter from the mip level nearest to its footprint (the
// level GlSceneRenderer's fast path reads), straight into the frame; the rounded corners, the
// shadows' edges and the ripples are worked out only where they are partly covered; the blurred cursor
// is made once per size and blur. Rows are split over `threads` threads (the caller's one of them).
//
// Like the GL fast path it takes the screen picture as opaque (decoded video is), so what the screen's
// interior covers is never drawn below it.
//
// Not thread-safe: one frame at a time.
class SoftwareFrameRenderer {
public:
    explicit SoftwareFrameRenderer(const RenderScene& scene, int threads = 1);
    ~SoftwareFrameRenderer();
    SoftwareFrameRenderer(const SoftwareFrameRenderer&) = delete;
    SoftwareFrameRenderer& operator=(const SoftwareFrameRenderer&) = delete;

    // Draws `frame` over all of `out` (its pixels beyond the render size stay black). Either picture may
    // be absent (that layer is left out).
    void drawFrame(const FrameState& frame, const PixelBufferRef& display, const PixelBufferRef& webcam,
                   PixelBuffer& out);

    // How many times the cached bottom layers were rebuilt (for tests and the benchmark).
    uint64_t staticLayerBuilds() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qv
