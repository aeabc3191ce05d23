#pragma once

#include "media/MediaAsset.h"
#include "media/VideoCompositing.h"
#include "model/Geometry.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "render/BackgroundImageComposer.h"
#include "scene/FrameState.h"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace qv {

// Draws the frames of an edited composition on the CPU (cairo) when the editor has no GPU renderer:
// the player hands it one request per output frame (see VideoCompositing.h), each carrying a
// `SessionVideoCompositionInstruction`. The instruction's scene evaluator gives the frame state at the
// request's composition (edited) time, and the frame is drawn in this order: the background picture; the
// recorded screen, zoomed by the camera, scaled to fit the zoomed rectangle from its top-left corner and
// clipped to its rounded corners; the click ripples; the cursor with its blur and fade; the webcam,
// fitted or filled into its frame and rounded. Unlike the GPU renderer it draws no screen or webcam
// shadow, no webcam border and no shutter motion blur; the geometry is the same (FrameGeometry.h).
// Output is premultiplied BGRA (sRGB) at the render context's size.
//
// Threads: the player may call every operation from any thread. Renders run one at a time, in the order
// the requests were started, on the serial queue "com.pelmora.quorvane.session-compositor"; the render
// context is read and replaced only on "…session-compositor.context", the mask cache only on
// "…session-compositor.mask-cache". Every request is finished exactly once: with a composed frame, or
// with a RenderError (invalidInstruction, "Invalid video composition instruction.", for an instruction
// of another kind; noRenderBuffer, "Failed to allocate render buffer.", without a render context or
// buffer). The player reports it as the composer's exportFailed (SessionAssetComposerError::from).
// A missing screen frame gives the background alone; a missing webcam frame, webcam state or cursor
// picture leaves that layer out. Destruction finishes every request already started.
class SessionVideoCompositor {
public:
    SessionVideoCompositor();
    ~SessionVideoCompositor();
    SessionVideoCompositor(const SessionVideoCompositor&) = delete;
    SessionVideoCompositor& operator=(const SessionVideoCompositor&) = delete;

    // Replaces the render context (returns once it is stored).
    void renderContextChanged(std::shared_ptr<VideoCompositionRenderContext> context);
    // Queues the request and returns at once; it is finished on the render queue.
    void startVideoCompositionRequest(std::shared_ptr<VideoCompositionRequest> request);
    // Waits until every request started before the call has been finished (none is abandoned).
    void cancelAllPendingVideoCompositionRequests();

    // The pictures of one frame.
    struct FrameSources {
        PixelBufferRef background;      // premultiplied, the render size, drawn at (0, 0)
        PixelBufferRef screen;          // as decoded (straight alpha), turned upright by screenTransform
        TrackTransform screenTransform; // the result is moved so that it starts at (0, 0)
        PixelBufferRef webcam;          // null: no webcam layer
        TrackTransform webcamTransform;
    };
    // Draws one frame into `target`, overwriting all of it (beyond the frame's render size it is
    // transparent). Without a frame state: only the screen picture, unscaled at the top-left corner.
    // Any thread; uses the mask cache.
    void drawFrame(PixelBuffer& target, const std::optional<FrameState>& frame, const FrameSources& sources);

    // Rounded-rectangle masks are kept by their rectangle and radius rounded to whole pixels (halves away
    // from zero), at most kMaskCacheLimit of them: a new one when the cache is full empties it first.
    // Rectangles that round alike share the mask made for the first of them, placed where that one was.
    struct MaskCacheKey {
        int64_t x = 0;
        int64_t y = 0;
        int64_t width = 0;
        int64_t height = 0;
        int64_t radius = 0;

        // None when a value is not finite or does not fit in 64 bits.
        static std::optional<MaskCacheKey> of(const Rect& rect, double cornerRadius);
        friend auto operator<=>(const MaskCacheKey&, const MaskCacheKey&) = default;
    };
    static constexpr size_t kMaskCacheLimit = 8;
    // The mask for a rectangle (standardised) and corner radius, from the cache or made and stored; none
    // when they cannot form a key (the layer is then drawn unclipped). Any thread.
    std::shared_ptr<const GreyMask> mask(const Rect& rect, double cornerRadius);
    size_t maskCacheCount();

private:
    void render(const std::shared_ptr<VideoCompositionRequest>& request);

    std::shared_ptr<VideoCompositionRenderContext> m_renderContext;      // on m_contextQueue only
    std::map<MaskCacheKey, std::shared_ptr<const GreyMask>> m_maskCache; // on m_maskCacheQueue only
    SerialQueue m_contextQueue{"com.pelmora.quorvane.session-compositor.context"};
    SerialQueue m_maskCacheQueue{"com.pelmora.quorvane.session-compositor.mask-cache"};
    // Last, so that it is destroyed first: its remaining renders still use everything above.
    SerialQueue m_renderQueue{"com.pelmora.quorvane.session-compositor"};
};

} // namespace qv
