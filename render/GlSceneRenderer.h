#pragma once

#include "model/Geometry.h"
#include "render/CursorImage.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlRenderTarget.h"
#include "render/QuadShaderProgram.h"
#include "render/RenderScene.h"
#include "scene/FrameState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

class GlTextureUpload;

// Draws one FrameState with the GPU (OpenGL 3.3 / OpenGL ES 3.0): the background, the screen's drop
// shadow, the screen (plain, or integrated over the camera's shutter samples for motion blur), the click
// ripples, the redrawn cursor with its motion and idle blur, and the webcam with its shadow and border.
//
// It works in whatever GL context is current: our EGL context for export and tests, Qt Quick's for the
// live preview (hosted by a QQuickFramebufferObject renderer). Every call must be made with the context
// that was current at `create` (or one sharing its objects) current, on one thread at a time; destroy it
// with that context current. Drawing changes the GL state it needs (framebuffer, viewport, scissor,
// blending, program, vertex array, textures, sampler); a toolkit sharing the context resets its own state
// afterwards (for Qt Quick: QQuickOpenGLUtils::resetOpenGLState()).
//
// Coordinates: render units are the frame state's output pixels (renderSize rw × rh); view units are the
// target's coordinate space of `bounds` (the item's size in logical pixels for the preview, the output
// size offscreen), mapped onto the whole target; the viewport V is where the frame goes in view units.
class GlSceneRenderer {
public:
    // Sets up the GPU program and textures in the current context for a scene. None when the context is
    // missing or unsuitable or a resource cannot be made; `failure`, when given, then says why (the
    // preview falls back to the CPU compositor, an export reports the GPU renderer as unavailable).
    static std::unique_ptr<GlSceneRenderer> create(const RenderScene& scene, std::string* failure = nullptr);
    ~GlSceneRenderer();
    GlSceneRenderer(const GlSceneRenderer&) = delete;
    GlSceneRenderer& operator=(const GlSceneRenderer&) = delete;

    // Stores the scene, and the frame state and inputs when given (absent ones keep the stored ones); a
    // changed background marks the background texture for rebuilding.
    void update(const RenderScene& scene, const std::optional<FrameState>& frame,
                const std::optional<RenderFrameInputs>& inputs);

    // Draws `frame` into `target`: clears it to opaque black, then draws every layer, cut to the viewport
    // `viewport` (view units) within `bounds`. The display and webcam buffers are uploaded when they are
    // not the ones uploaded last. False when the target's framebuffer is not complete (nothing drawn).
    // Commands are only queued: read back with GlFrameReadback, or let the toolkit show the target.
    // Throws RenderError when a GPU program the frame needs cannot be built (each is built the first
    // time a frame needs it).
    bool encodeFrame(const FrameState& frame, const PixelBufferRef& display, const PixelBufferRef& webcam,
                     const GlRenderTarget& target, const Rect& viewport, const Size& bounds);

    // The live draw: the stored frame state and inputs, fitted into `bounds` and centred. Leaves the
    // target untouched until an update has brought a frame state.
    void draw(const GlRenderTarget& target, const Size& bounds);

    const RenderScene& scene() const { return m_scene; }
    // The editor model writes the scene directly when it rebuilds it, and sets the flag when the
    // background changed (the same comparison as `update`).
    void setScene(const RenderScene& scene) { m_scene = scene; }
    bool needsBackgroundTextureRefresh() const { return m_needsBackgroundTextureRefresh; }
    void setNeedsBackgroundTextureRefresh(bool needed) { m_needsBackgroundTextureRefresh = needed; }
    const std::optional<FrameState>& frame() const { return m_frame; }
    const RenderFrameInputs& latestInputs() const { return m_latestInputs; }
    // The pixel size the background texture was last built for; (0, 0) when there is none.
    Size backgroundTextureCanvasSize() const { return m_backgroundTextureCanvasSize; }

    // The ways of drawing that pay off where every pixel costs CPU time (a software rasteriser; chosen
    // at `create` by the context's renderer): the screen's mip levels are made on the CPU; the layers
    // that stay the same while the camera rests (the background and the screen's shadow) are drawn once
    // into a texture and copied into each frame until they change (drawn straight while they change);
    // shutter samples that coincide are merged; the screen reads the one mip level nearest to its
    // footprint instead of blending two; and the blurred cursor is made on the CPU and drawn as a plain
    // picture. The picture is the same within what the eye can tell (at least
    // 40 dB PSNR against the plain drawing); a GPU draws faster without them.
    void setSoftwareFastPath(bool enabled);
    bool softwareFastPath() const { return m_softwareFastPath; }

private:
    GlSceneRenderer(const RenderScene& scene);
    void refreshBackgroundTexture(Size pixelSize);
    bool prepareScreenTexture(const PixelBufferRef& display);
    bool prepareWebcamTexture(const PixelBufferRef& webcam);
    struct Scissor {
        bool enabled = false;
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Scissor&, const Scissor&) = default;
    };
    std::optional<Rect> blurredCursorPicture(const std::array<Point, 4>& corners,
                                             const GlRenderTarget& target, const Size& bounds, Point origin,
                                             Point pivot, double cosT, double sinT, Size arrow,
                                             const Rect& texture, std::array<double, 2> halfLine,
                                             std::array<double, 2> sigma);
    struct PixelRect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // framebuffer pixels, GL's rows
    };
    bool drawStaticLayers(std::span<const QuadDraw> draws, const GlRenderTarget& target,
                          const Scissor& scissor, const std::optional<PixelRect>& hole);

    std::unique_ptr<QuadShaderProgram> m_program;
    bool m_desktopGl = true;
    RenderScene m_scene;
    std::optional<FrameState> m_frame;
    RenderFrameInputs m_latestInputs;

    std::unique_ptr<GlTextureUpload> m_backgroundTexture;
    bool m_hasBackgroundTexture = false;
    Size m_backgroundTextureCanvasSize;
    bool m_needsBackgroundTextureRefresh = true;
    std::unique_ptr<GlTextureUpload> m_cursorTexture;
    bool m_hasCursorTexture = false;
    std::unique_ptr<GlTextureUpload> m_solidColorTexture;
    std::unique_ptr<GlTextureUpload> m_screenMipTexture;
    PixelBufferRef m_uploadedDisplay;
    std::unique_ptr<GlTextureUpload> m_webcamTexture;
    PixelBufferRef m_uploadedWebcam;

    bool m_softwareFastPath = false;
    uint64_t m_backgroundGeneration = 0; // counts background uploads, so the layer cache sees a change
    // Bottom layers as drawn: their draws, the background they show, the scissor and the target's size.
    struct StaticLayers {
        std::vector<QuadDraw> draws;
        uint64_t generation = 0;
        Scissor scissor;
        int width = 0;
        int height = 0;
    };
    std::unique_ptr<GlOffscreenTarget> m_staticLayers;
    StaticLayers m_staticLayerContent;              // what m_staticLayers holds
    StaticLayers m_previousStaticLayers;            // the last frame's
    std::unique_ptr<CpuMipTexture> m_cursorPicture; // the cursor texture's picture, for blurring on the CPU
    std::unique_ptr<GlTextureUpload> m_blurredCursorTexture;
    PixelBufferRef m_blurredCursorPixels;
    std::optional<CursorBlurGeometry> m_blurredCursorGeometry; // what m_blurredCursorTexture holds
};

} // namespace qv
