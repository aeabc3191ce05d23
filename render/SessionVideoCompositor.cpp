#include "render/SessionVideoCompositor.h"
#include "render/CairoHandles.h"

#include "render/CursorImage.h"
#include "render/FrameGeometry.h"
#include "render/RenderError.h"
#include "render/SessionVideoCompositionInstruction.h"
#include "scene/CursorAssetDescriptor.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// A cairo surface over a pixel buffer's memory (no copy); the buffer must outlive it.
class BufferSurface {
public:
    explicit BufferSurface(const PixelBuffer& buffer)
        : m_surface(cairoSurfaceOver(buffer)) {}

    cairo_surface_t* get() const { return m_surface.get(); }
    bool ok() const { return cairo_surface_status(m_surface.get()) == CAIRO_STATUS_SUCCESS; }

private:
    CairoSurfacePtr m_surface;
};

// Decoded video carries straight alpha (opaque for screen recordings, not for a window recorded with
// transparency); cairo composites premultiplied colour. Opaque pictures are used as they are.
PixelBufferRef premultiplied(const PixelBufferRef& picture) {
    uint32_t all = 0xff;
    for (int y = 0; y < picture->height(); ++y) {
        const uint8_t* row = picture->row(y);
        for (int x = 0; x < picture->width(); ++x) {
            all &= row[x * 4 + 3];
        }
        if (all != 0xff) {
            break;
        }
    }
    if (all == 0xff) {
        return picture;
    }
    auto out = std::make_shared<PixelBuffer>(picture->width(), picture->height());
    libyuv::ARGBAttenuate(picture->data(), static_cast<int>(picture->stride()), out->data(),
                          static_cast<int>(out->stride()), picture->width(), picture->height());
    return out;
}

// A source frame turned upright: its pixels, the map from its pixels to the upright picture (the
// track's transform followed by a move of the transformed extent to (0, 0)) and the upright size.
struct UprightPicture {
    PixelBufferRef pixels;
    cairo_matrix_t toUpright;
    Size size;
};

std::optional<UprightPicture> upright(const PixelBufferRef& frame, const TrackTransform& t) {
    if (!frame || frame->width() <= 0 || frame->height() <= 0) {
        return std::nullopt;
    }
    UprightPicture out;
    out.pixels = premultiplied(frame);
    cairo_matrix_init(&out.toUpright, t.a, t.b, t.c, t.d, t.tx, t.ty);
    const double w = frame->width();
    const double h = frame->height();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& [cx, cy] : std::array<std::pair<double, double>, 4>{{{0, 0}, {w, 0}, {0, h}, {w, h}}}) {
        double x = cx;
        double y = cy;
        cairo_matrix_transform_point(&out.toUpright, &x, &y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // The integral extent, as a picture's pixel grid has it.
    minX = std::floor(minX + 1e-9);
    minY = std::floor(minY + 1e-9);
    maxX = std::ceil(maxX - 1e-9);
    maxY = std::ceil(maxY - 1e-9);
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) {
        return std::nullopt;
    }
    cairo_matrix_t move;
    cairo_matrix_init_translate(&move, -minX, -minY);
    cairo_matrix_multiply(&out.toUpright, &out.toUpright, &move);
    out.size = {maxX - minX, maxY - minY};
    return out;
}

// Draws `picture` scaled and moved so that its upright form covers `placed` (canvas pixels), clipped to
// `mask` when there is one, else to `placed`. A picture that covers the whole mask repeats its edge
// pixels under the mask's anti-aliased rim instead of fading into transparency there.
//
// Speed: pixman's fast paths take a bilinear source through an untransformed A8 mask, so the mask is
// laid on whole pixels (its origin rounded; a shift of at most half a pixel, the same tolerance the
// mask cache allows), and a picture shrunk below 3/4 is first box-filtered to about its drawn size with
// libyuv (cairo would otherwise switch to a slow convolution filter), then drawn bilinear.
void drawPicture(cairo_t* cr, const UprightPicture& picture, const Rect& placed, const GreyMask* mask) {
    const double kx = placed.size.width / picture.size.width;
    const double ky = placed.size.height / picture.size.height;
    cairo_matrix_t toCanvas = picture.toUpright;
    cairo_matrix_t scale;
    cairo_matrix_init(&scale, kx, 0, 0, ky, placed.origin.x, placed.origin.y);
    cairo_matrix_multiply(&toCanvas, &toCanvas, &scale);

    PixelBufferRef pixels = picture.pixels;
    // How much one source pixel measures on the canvas along each of the source's axes.
    const double alongX = std::hypot(toCanvas.xx, toCanvas.yx);
    const double alongY = std::hypot(toCanvas.xy, toCanvas.yy);
    if ((alongX < 0.75 || alongY < 0.75) && std::isfinite(alongX) && std::isfinite(alongY)) {
        const int w = std::max(1, static_cast<int>(std::lround(pixels->width() * std::min(alongX, 1.0))));
        const int h = std::max(1, static_cast<int>(std::lround(pixels->height() * std::min(alongY, 1.0))));
        auto shrunk = std::make_shared<PixelBuffer>(w, h);
        if (libyuv::ARGBScale(pixels->data(), static_cast<int>(pixels->stride()), pixels->width(),
                              pixels->height(), shrunk->data(), static_cast<int>(shrunk->stride()), w, h,
                              libyuv::kFilterBox) == 0) {
            cairo_matrix_t grow;
            cairo_matrix_init_scale(&grow, static_cast<double>(pixels->width()) / w,
                                    static_cast<double>(pixels->height()) / h);
            cairo_matrix_multiply(&toCanvas, &grow, &toCanvas);
            pixels = std::move(shrunk);
        }
    }
    cairo_matrix_t toPicture = toCanvas;
    if (cairo_matrix_invert(&toPicture) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    BufferSurface source(*pixels);
    if (!source.ok()) {
        return;
    }
    const CairoPatternPtr patternHandle(cairo_pattern_create_for_surface(source.get()));
    cairo_pattern_t* pattern = patternHandle.get();
    cairo_pattern_set_matrix(pattern, &toPicture);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    const Point maskOrigin = mask ? Point{std::round(mask->origin.x), std::round(mask->origin.y)} : Point{};
    const bool covers =
        !mask || (placed.minX() <= maskOrigin.x + 0.5 && placed.minY() <= maskOrigin.y + 0.5 &&
                  placed.maxX() >= maskOrigin.x + mask->size.width - 0.5 &&
                  placed.maxY() >= maskOrigin.y + mask->size.height - 0.5);
    cairo_pattern_set_extend(pattern, covers ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    if (mask) {
        const CairoSurfacePtr maskSurfaceHandle(cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(mask->pixels.data()), CAIRO_FORMAT_A8, mask->pixelWidth,
            mask->pixelHeight, mask->stride));
        cairo_surface_t* maskSurface = maskSurfaceHandle.get();
        cairo_mask_surface(cr, maskSurface, maskOrigin.x, maskOrigin.y);
    } else {
        cairo_rectangle(cr, placed.origin.x, placed.origin.y, placed.size.width, placed.size.height);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0); // let go of the picture before its buffer may go
}

// A white disc of the ripple's opacity out to 85 % of its radius, fading to nothing at the radius.
void drawRipple(cairo_t* cr, const CursorRippleDescriptor& ripple) {
    const double cx = ripple.center.x;
    const double cy = ripple.center.y;
    const double r = ripple.radius;
    const CairoPatternPtr gradientHandle(cairo_pattern_create_radial(cx, cy, 0.85 * r, cx, cy, r));
    cairo_pattern_t* gradient = gradientHandle.get();
    cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 1, 1, std::clamp(ripple.opacity, 0.0, 1.0));
    cairo_pattern_add_color_stop_rgba(gradient, 1, 1, 1, 1, 0);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, cx - r, cy - r, 2 * r, 2 * r);
    cairo_fill(cr);
}

// Clears the whole target and paints the background from (0, 0) within `clip`.
void drawBackground(cairo_t* cr, const PixelBufferRef& background, const PixelBuffer& target,
                    const Rect& clip) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const bool whole = clip.minX() <= 0 && clip.minY() <= 0 && clip.maxX() >= target.width() &&
                       clip.maxY() >= target.height();
    if (!whole) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_save(cr);
    cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
    cairo_clip(cr);
    if (background) {
        BufferSurface surface(*background);
        cairo_set_source_surface(cr, surface.get(), 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0); // drop the pattern's hold on the surface
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

} // namespace

std::optional<SessionVideoCompositor::MaskCacheKey>
SessionVideoCompositor::MaskCacheKey::of(const Rect& rect, double cornerRadius) {
    const Rect r = rect.standardized();
    std::array<int64_t, 5> rounded{};
    const std::array<double, 5> values{r.origin.x, r.origin.y, r.size.width, r.size.height, cornerRadius};
    for (size_t i = 0; i < values.size(); ++i) {
        // std::round takes halves away from zero; 2^63 itself does not fit.
        const double v = std::round(values[i]);
        if (!std::isfinite(v) || !(std::abs(v) < 9223372036854775808.0)) {
            return std::nullopt;
        }
        rounded[i] = static_cast<int64_t>(v);
    }
    return MaskCacheKey{rounded[0], rounded[1], rounded[2], rounded[3], rounded[4]};
}

SessionVideoCompositor::SessionVideoCompositor() = default;

SessionVideoCompositor::~SessionVideoCompositor() {
    m_renderQueue.drain();
}

void SessionVideoCompositor::renderContextChanged(std::shared_ptr<VideoCompositionRenderContext> context) {
    m_contextQueue.sync([&] { m_renderContext = std::move(context); });
}

void SessionVideoCompositor::startVideoCompositionRequest(std::shared_ptr<VideoCompositionRequest> request) {
    m_renderQueue.async([this, request = std::move(request)] { render(request); });
}

void SessionVideoCompositor::cancelAllPendingVideoCompositionRequests() {
    m_renderQueue.drain();
}

std::shared_ptr<const GreyMask> SessionVideoCompositor::mask(const Rect& rect, double cornerRadius) {
    const auto key = MaskCacheKey::of(rect, cornerRadius);
    if (!key) {
        return nullptr;
    }
    return m_maskCacheQueue.sync([&]() -> std::shared_ptr<const GreyMask> {
        if (const auto it = m_maskCache.find(*key); it != m_maskCache.end()) {
            return it->second;
        }
        GreyMask made = roundedRectMaskImage(rect.standardized(), cornerRadius);
        if (made.stride % 4 != 0) {
            // cairo reads A8 rows only at four-byte steps.
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, made.pixelWidth);
            std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(made.pixelHeight), 0);
            for (int y = 0; y < made.pixelHeight; ++y) {
                std::memcpy(rows.data() + static_cast<size_t>(y) * static_cast<size_t>(stride),
                            made.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(made.stride),
                            static_cast<size_t>(made.pixelWidth));
            }
            made.stride = stride;
            made.pixels = std::move(rows);
        }
        if (m_maskCache.size() >= kMaskCacheLimit) {
            m_maskCache.clear();
        }
        auto stored = std::make_shared<const GreyMask>(std::move(made));
        m_maskCache.emplace(*key, stored);
        return stored;
    });
}

size_t SessionVideoCompositor::maskCacheCount() {
    return m_maskCacheQueue.sync([this] { return m_maskCache.size(); });
}

void SessionVideoCompositor::render(const std::shared_ptr<VideoCompositionRequest>& request) {
    try {
        const auto* instruction =
            dynamic_cast<const SessionVideoCompositionInstruction*>(request->videoCompositionInstruction());
        if (!instruction) {
            throw RenderError::invalidInstruction();
        }
        PixelBufferRef buffer = m_contextQueue.sync(
            [this] { return m_renderContext ? m_renderContext->newPixelBuffer() : nullptr; });
        if (!buffer) {
            throw RenderError::noRenderBuffer();
        }
        FrameSources sources;
        sources.background = instruction->backgroundImage;
        sources.screen = request->sourceFrame(instruction->screenTrackID);
        if (!sources.screen) {
            // No screen picture for this time: the background alone, never the pool's stale memory.
            BufferSurface surface(*buffer);
            const CairoContextPtr crHandle(cairo_create(surface.get()));
            cairo_t* cr = crHandle.get();
            drawBackground(cr, sources.background, *buffer, Rect(0, 0, buffer->width(), buffer->height()));
            cairo_surface_flush(surface.get());
            request->finishWithComposedVideoFrame(std::move(buffer));
            return;
        }
        sources.screenTransform = instruction->screenTransform;
        if (instruction->webcamTrackID) {
            sources.webcam = request->sourceFrame(*instruction->webcamTrackID);
            sources.webcamTransform = instruction->webcamTransform;
        }
        const auto frame = instruction->evaluator.frameState(request->compositionTime().seconds());
        drawFrame(*buffer, frame, sources);
        request->finishWithComposedVideoFrame(std::move(buffer));
    } catch (...) {
        request->finishWithError(std::current_exception());
    }
}

void SessionVideoCompositor::drawFrame(PixelBuffer& target, const std::optional<FrameState>& frame,
                                       const FrameSources& sources) {
    BufferSurface surface(target);
    if (!surface.ok()) {
        return;
    }
    const CairoContextPtr crHandle(cairo_create(surface.get()));
    cairo_t* cr = crHandle.get();
    const auto screen = upright(sources.screen, sources.screenTransform);

    if (!frame) {
        // Nothing to lay out: the screen picture as it is.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (screen) {
            drawPicture(cr, *screen, Rect(Point{0, 0}, screen->size), nullptr);
        }
        cairo_surface_flush(surface.get());
        return;
    }

    const double W = frame->renderSize.width;
    const double H = frame->renderSize.height;
    const Rect canvas(0, 0, W, H);
    drawBackground(cr, sources.background, target, canvas);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);

    // The screen, zoomed.
    const Rect& S = frame->screen.rect;
    const Rect R = zoomedScreenRect(S, frame->contentRect, CameraValues::of(frame->zoomState)).rect;
    if (screen && screen->size.width > 0 && screen->size.height > 0) {
        const double k = std::min(R.size.height / screen->size.height, R.size.width / screen->size.width);
        const Rect placed(R.origin, Size{screen->size.width * k, screen->size.height * k});
        const double r = frame->screen.cornerRadius;
        const auto clip = r > 0 ? mask(R, r) : nullptr;
        if (k > 0 && std::isfinite(k)) {
            drawPicture(cr, *screen, placed, clip.get());
        }
    }

    // Ripples and the cursor ride on the zoomed screen.
    for (const CursorRippleDescriptor& ripple : frame->ripples) {
        const CursorRippleDescriptor mapped = rippleOnZoomedScreen(ripple, S, R);
        if (isRippleVisible(mapped)) {
            drawRipple(cr, mapped);
        }
    }
    if (frame->cursor) {
        const auto picture =
            cursorImage(cursorOnZoomedScreen(*frame->cursor, S, R), CursorAssetDescriptor::defaultArrow());
        if (picture) {
            BufferSurface cursor(*picture->pixels);
            cairo_set_source_surface(cr, cursor.get(), picture->x, picture->y);
            cairo_rectangle(cr, picture->x, picture->y, picture->pixels->width(), picture->pixels->height());
            cairo_fill(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
        }
    }

    // The webcam.
    if (frame->webcam && frame->webcam->rect.width() > 1 && frame->webcam->rect.height() > 1) {
        if (const auto webcam = upright(sources.webcam, sources.webcamTransform)) {
            const WebcamFrameState& cam = *frame->webcam;
            const Rect webcamRect =
                webcamTargetRect(cam.presentedRect, canvas, frame->zoomState.transitionProgress);
            const WebcamPlacement placement = webcamPlacement(cam.frameType, webcamRect, webcam->size);
            const double radius =
                std::min(placement.frame.width(), placement.frame.height()) / 2 * cam.roundness;
            const auto clip = mask(placement.frame, std::max(0.0, radius));
            if (placement.picture.width() > 0 && placement.picture.height() > 0) {
                drawPicture(cr, *webcam, placement.picture, clip.get());
            }
        }
    }

    cairo_surface_flush(surface.get());
}

} // namespace qv
