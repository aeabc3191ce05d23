#include "render/GlSceneRenderer.h"
#include "render/RenderError.h"

#include "gl/GlContext.h"
#include "render/BackgroundImageComposer.h"
#include "render/CursorImage.h"
#include "render/FrameGeometry.h"
#include "render/GlTextureUpload.h"
#include "render/QuadShaderProgram.h"
#include "scene/CursorAssetDescriptor.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

constexpr float kEdgeFeather = 1.5f;    // view units of anti-aliasing at the screen's rounded edge
constexpr double kShadowReach = 3.5;    // shadow quads reach this many sigmas beyond their shape
constexpr int kShutterSampleLimit = 16; // samples the shutter block holds
// The most target pixels a blurred cursor picture made on the CPU may cover (a long motion smear at 4K
// is left to the shader).
constexpr double kCursorPicturePixelLimit = 512.0 * 512.0;

// View units to normalised device coordinates. Targets that keep the picture's top row in framebuffer
// row 0 need y the other way round from GL's usual bottom-up rows.
struct ViewMapping {
    double bw = 1;
    double bh = 1;
    bool topRowFirst = true;

    std::array<float, 2> ndc(Point p) const {
        const double x = 2 * p.x / bw - 1;
        const double y = 1 - 2 * p.y / bh;
        return {static_cast<float>(x), static_cast<float>(topRowFirst ? -y : y)};
    }
};

QuadUniforms makeUniforms(std::array<float, 4> tint, double width, double height,
                          std::array<double, 4> shapeRect, std::array<float, 4> shape,
                          std::array<float, 4> effect) {
    QuadUniforms u{};
    std::copy(tint.begin(), tint.end(), u.tintColor);
    u.quadSize[0] = static_cast<float>(width);
    u.quadSize[1] = static_cast<float>(height);
    for (int i = 0; i < 4; ++i) {
        u.shapeRect[i] = static_cast<float>(shapeRect[i]);
    }
    std::copy(shape.begin(), shape.end(), u.shapeParams);
    std::copy(effect.begin(), effect.end(), u.effectParams);
    return u;
}

// A quad from its four corners in view units (top-left, top-right, bottom-left, bottom-right) and its
// texture rectangle.
QuadDraw makeQuad(const ViewMapping& mapping, const std::array<Point, 4>& corners, const Rect& texture,
                  QuadPipeline pipeline, const QuadUniforms& uniforms, unsigned int textureName) {
    QuadDraw draw;
    draw.pipeline = pipeline;
    draw.uniforms = uniforms;
    draw.texture = textureName;
    const float t0x = static_cast<float>(texture.origin.x);
    const float t0y = static_cast<float>(texture.origin.y);
    const float t1x = static_cast<float>(texture.origin.x + texture.size.width);
    const float t1y = static_cast<float>(texture.origin.y + texture.size.height);
    const std::array<std::array<float, 2>, 4> tex{{{t0x, t0y}, {t1x, t0y}, {t0x, t1y}, {t1x, t1y}}};
    const std::array<std::array<float, 2>, 4> local{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    for (size_t i = 0; i < 4; ++i) {
        const auto p = mapping.ndc(corners[i]);
        draw.vertices[i] = QuadVertex{{p[0], p[1]}, {tex[i][0], tex[i][1]}, {local[i][0], local[i][1]}};
    }
    return draw;
}

std::array<Point, 4> cornersOf(const Rect& r) {
    const double x0 = r.origin.x;
    const double y0 = r.origin.y;
    const double x1 = x0 + r.size.width;
    const double y1 = y0 + r.size.height;
    return {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}};
}

// The part (x0, y0)-(x1, y1) of the quad `whole`, all in view units, carrying the local and texture
// coordinates it has within the whole quad: drawn with the whole quad's uniforms, its pixels come out as
// the whole quad's would.
QuadDraw makePartQuad(const ViewMapping& mapping, const Rect& whole, double x0, double y0, double x1,
                      double y1, const Rect& texture, QuadPipeline pipeline, const QuadUniforms& uniforms,
                      unsigned int textureName) {
    QuadDraw draw;
    draw.pipeline = pipeline;
    draw.uniforms = uniforms;
    draw.texture = textureName;
    const std::array<Point, 4> corners{Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}};
    for (size_t i = 0; i < 4; ++i) {
        const double lx = (corners[i].x - whole.origin.x) / whole.size.width;
        const double ly = (corners[i].y - whole.origin.y) / whole.size.height;
        const auto p = mapping.ndc(corners[i]);
        draw.vertices[i] = QuadVertex{{p[0], p[1]},
                                      {static_cast<float>(texture.origin.x + lx * texture.size.width),
                                       static_cast<float>(texture.origin.y + ly * texture.size.height)},
                                      {static_cast<float>(lx), static_cast<float>(ly)}};
    }
    return draw;
}

// A masked quad drawn as its interior, where the rounded mask is 1 throughout and is left out, and the
// four border strips that need it. The result is the same as one masked quad; the mask's arithmetic is
// paid only near the edges (a software rasteriser pays it for every pixel it is asked about).
void pushMaskedQuad(std::vector<QuadDraw>& draws, const ViewMapping& mapping, const Rect& whole,
                    const Rect& texture, QuadPipeline pipeline, const QuadUniforms& uniforms,
                    unsigned int textureName, const ShutterUniforms* shutter) {
    const double inset = std::max<double>(uniforms.shapeParams[1], 0) + 1;
    const double w = whole.size.width;
    const double h = whole.size.height;
    const bool masked = static_cast<unsigned>(std::max(uniforms.shapeParams[0], 0.0f)) == 1u;
    const bool shapeIsQuad = uniforms.shapeRect[0] == 0 && uniforms.shapeRect[1] == 0 &&
                             uniforms.shapeRect[2] == static_cast<float>(w) &&
                             uniforms.shapeRect[3] == static_cast<float>(h) && uniforms.effectParams[0] < 1;
    auto push = [&](double x0, double y0, double x1, double y1, const QuadUniforms& u) {
        QuadDraw draw = makePartQuad(mapping, whole, x0, y0, x1, y1, texture, pipeline, u, textureName);
        draw.shutter = shutter;
        draws.push_back(draw);
    };
    const double xs[4] = {whole.origin.x, whole.origin.x + inset, whole.origin.x + w - inset,
                          whole.origin.x + w};
    const double ys[4] = {whole.origin.y, whole.origin.y + inset, whole.origin.y + h - inset,
                          whole.origin.y + h};
    if (!masked || !shapeIsQuad || !(xs[1] < xs[2] && ys[1] < ys[2])) {
        push(xs[0], ys[0], xs[3], ys[3], uniforms);
        return;
    }
    QuadUniforms interior = uniforms;
    interior.shapeParams[0] = 0;
    push(xs[1], ys[1], xs[2], ys[2], interior);
    push(xs[0], ys[0], xs[3], ys[1], uniforms); // top
    push(xs[0], ys[2], xs[3], ys[3], uniforms); // bottom
    push(xs[0], ys[1], xs[1], ys[2], uniforms); // left
    push(xs[2], ys[1], xs[3], ys[2], uniforms); // right
}

// The quad `whole` without the rectangle `hole` (view units): up to four parts, each drawn as the whole
// quad would draw it there. Pixels under the hole are left as they were.
void pushAroundHole(std::vector<QuadDraw>& draws, const ViewMapping& mapping, const Rect& whole,
                    const Rect& hole, const Rect& texture, QuadPipeline pipeline,
                    const QuadUniforms& uniforms, unsigned int textureName) {
    const double x0 = whole.origin.x;
    const double y0 = whole.origin.y;
    const double x1 = x0 + whole.size.width;
    const double y1 = y0 + whole.size.height;
    const double hx0 = std::clamp(hole.origin.x, x0, x1);
    const double hy0 = std::clamp(hole.origin.y, y0, y1);
    const double hx1 = std::clamp(hole.origin.x + hole.size.width, hx0, x1);
    const double hy1 = std::clamp(hole.origin.y + hole.size.height, hy0, y1);
    auto push = [&](double a, double b, double c, double d) {
        if (c > a && d > b) {
            draws.push_back(
                makePartQuad(mapping, whole, a, b, c, d, texture, pipeline, uniforms, textureName));
        }
    };
    if (!(hx1 > hx0 && hy1 > hy0)) {
        push(x0, y0, x1, y1);
        return;
    }
    push(x0, y0, x1, hy0);   // above
    push(x0, hy1, x1, y1);   // below
    push(x0, hy0, hx0, hy1); // left
    push(hx1, hy0, x1, hy1); // right
}

// How far apart two shutter samples put the same picture point, at most, in view units across a drawn
// quad of `size` (the crop is an affine map, so the corners of the picture bound it).
double sampleDistance(const ShutterSampleU& a, const ShutterSampleU& b, Size size) {
    double distance = 0;
    for (int u = 0; u <= 1; ++u) {
        distance = std::max(
            distance, std::abs(size.width * ((u - a.crop[0]) / a.crop[2] - (u - b.crop[0]) / b.crop[2])));
        distance = std::max(
            distance, std::abs(size.height * ((u - a.crop[1]) / a.crop[3] - (u - b.crop[1]) / b.crop[3])));
    }
    return std::isfinite(distance) ? distance : INFINITY;
}

// Shutter samples that put the picture within a quarter of a view unit of each other are one sample
// (their weighted mean crop, their summed weight): the blur they make together differs from that one
// sample by less than a quarter pixel's shift. While the camera rests or barely moves every sample
// coincides and one texture read per pixel replaces sixteen; fast motion keeps all of them.
constexpr double kCoincidentSampleDistance = 0.25;

void mergeCoincidentSamples(ShutterUniforms& shutter, Size size) {
    const int n = shutter.count;
    int out = 0;
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && sampleDistance(shutter.samples[first], shutter.samples[last + 1], size) <=
                                   kCoincidentSampleDistance) {
            ++last;
        }
        double weight = 0;
        std::array<double, 4> crop{};
        for (int i = first; i <= last; ++i) {
            weight += shutter.samples[i].weight[0];
        }
        for (int i = first; i <= last; ++i) {
            const double w = weight > 0 ? shutter.samples[i].weight[0] / weight : 1.0 / (last - first + 1);
            for (int k = 0; k < 4; ++k) {
                crop[k] += w * shutter.samples[i].crop[k];
            }
        }
        ShutterSampleU merged{};
        for (int k = 0; k < 4; ++k) {
            merged.crop[k] = static_cast<float>(crop[k]);
        }
        merged.weight[0] = static_cast<float>(weight);
        shutter.samples[out++] = merged;
        first = last + 1;
    }
    shutter.count = out;
}

Rect grown(const Rect& r, double dx, double dy) {
    return Rect(r.origin.x - dx, r.origin.y - dy, r.size.width + 2 * dx, r.size.height + 2 * dy);
}

const Rect kUnitRect(0, 0, 1, 1);

std::array<float, 4> colour(const FrameColor& c) {
    return {c[0], c[1], c[2], c[3]};
}

// Straight (not premultiplied) colour for a texture sampled and blended with source alpha; fully
// transparent pixels black.
PixelBufferRef straightAlpha(const PixelBufferRef& picture) {
    bool opaque = true;
    for (int y = 0; y < picture->height() && opaque; ++y) {
        const uint8_t* p = picture->row(y);
        for (int x = 0; x < picture->width(); ++x) {
            if (p[x * 4 + 3] != 255) {
                opaque = false;
                break;
            }
        }
    }
    if (opaque) {
        return picture;
    }
    auto out = picture->copy();
    for (int y = 0; y < out->height(); ++y) {
        uint8_t* p = out->row(y);
        for (int x = 0; x < out->width(); ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
            } else if (a < 255) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
                }
            }
        }
    }
    return out;
}

int maxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

} // namespace

GlSceneRenderer::GlSceneRenderer(const RenderScene& scene)
    : m_scene(scene) {}

GlSceneRenderer::~GlSceneRenderer() = default;

std::unique_ptr<GlSceneRenderer> GlSceneRenderer::create(const RenderScene& scene, std::string* failure) {
    std::unique_ptr<GlSceneRenderer> renderer(new GlSceneRenderer(scene));
    try {
        renderer->m_program = std::make_unique<QuadShaderProgram>();
        renderer->m_desktopGl = CurrentGlContext::api() == GlApi::openGL;
        renderer->m_backgroundTexture = std::make_unique<GlTextureUpload>(false);
        renderer->m_screenMipTexture = std::make_unique<GlTextureUpload>(true);
        renderer->m_webcamTexture = std::make_unique<GlTextureUpload>(false);
        renderer->m_solidColorTexture = std::make_unique<GlTextureUpload>(false);
        renderer->setSoftwareFastPath(CurrentGlContext::isSoftwareRasteriser());
        PixelBuffer white(1, 1);
        white.fill(255, 255, 255, 255);
        if (!renderer->m_solidColorTexture->upload(white)) {
            throw RenderError(RenderError::Kind::gpuFailed, "The GPU cannot hold a 1 x 1 texture.");
        }
        // The cursor is optional: without its picture the renderer draws no cursor.
        renderer->m_cursorTexture = std::make_unique<GlTextureUpload>(true);
        if (const auto arrow = cursorTexturePicture()) {
            renderer->m_hasCursorTexture = renderer->m_cursorTexture->upload(*arrow);
        }
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            throw RenderError(RenderError::Kind::gpuFailed,
                              "Setting up the GPU renderer failed (GL error " + std::to_string(error) + ").");
        }
    } catch (const std::exception& e) {
        if (failure) {
            *failure = e.what();
        }
        return nullptr;
    }
    return renderer;
}

void GlSceneRenderer::update(const RenderScene& scene, const std::optional<FrameState>& frame,
                             const std::optional<RenderFrameInputs>& inputs) {
    const bool backgroundChanged = !(m_scene.background == scene.background);
    m_scene = scene;
    if (frame) {
        m_frame = frame;
    }
    if (inputs) {
        m_latestInputs = *inputs;
    }
    if (backgroundChanged) {
        m_needsBackgroundTextureRefresh = true;
    }
}

void GlSceneRenderer::refreshBackgroundTexture(Size pixelSize) {
    if (m_scene.background.style == BackgroundStyle::none) {
        m_hasBackgroundTexture = false;
        m_backgroundTextureCanvasSize = {};
        m_needsBackgroundTextureRefresh = false;
        return;
    }
    const Size size{std::max(1.0, std::ceil(pixelSize.width)), std::max(1.0, std::ceil(pixelSize.height))};
    if (!m_needsBackgroundTextureRefresh && m_backgroundTextureCanvasSize == size) {
        return;
    }
    m_needsBackgroundTextureRefresh = false;
    m_backgroundTextureCanvasSize = size;
    m_hasBackgroundTexture = false;
    // A size the GPU cannot hold is not composed at all: the canvas stays black.
    const int limit = maxTextureSize();
    if (!(size.width <= limit && size.height <= limit)) {
        return;
    }
    const auto& b = m_scene.background;
    const auto picture =
        BackgroundImageComposer::backgroundImage(b.style, b.customImagePath, b.customItem,
                                                 static_cast<int>(size.width), static_cast<int>(size.height));
    if (picture) {
        m_hasBackgroundTexture = m_backgroundTexture->upload(*straightAlpha(picture));
        ++m_backgroundGeneration;
    }
}

bool GlSceneRenderer::prepareScreenTexture(const PixelBufferRef& display) {
    if (!display || display->width() <= 0 || display->height() <= 0) {
        return false;
    }
    if (display == m_uploadedDisplay) {
        return true;
    }
    m_uploadedDisplay = nullptr;
    if (!m_screenMipTexture->upload(*display)) {
        return false;
    }
    m_uploadedDisplay = display;
    return true;
}

bool GlSceneRenderer::prepareWebcamTexture(const PixelBufferRef& webcam) {
    if (!webcam || webcam->width() <= 0 || webcam->height() <= 0) {
        return false;
    }
    if (webcam == m_uploadedWebcam) {
        return true;
    }
    m_uploadedWebcam = nullptr;
    if (!m_webcamTexture->upload(*webcam)) {
        return false;
    }
    m_uploadedWebcam = webcam;
    return true;
}

bool GlSceneRenderer::encodeFrame(const FrameState& frame, const PixelBufferRef& display,
                                  const PixelBufferRef& webcam, const GlRenderTarget& target,
                                  const Rect& viewport, const Size& bounds) {
    const double vx = viewport.origin.x;
    const double vy = viewport.origin.y;
    const double vw = viewport.size.width;
    const double vh = viewport.size.height;
    const double bw = bounds.width;
    const double bh = bounds.height;

    // 1. The background at the pixel size the viewport covers on this target.
    Size backgroundPixels{vw, vh};
    if (bw > 0 && bh > 0) {
        backgroundPixels = {std::max(1.0, vw * target.width / bw), std::max(1.0, vh * target.height / bh)};
    } else if (m_frame) {
        backgroundPixels = m_frame->renderSize;
    }
    refreshBackgroundTexture(backgroundPixels);

    // 2. The screen picture, uploaded with its mip chain.
    const bool haveScreen = prepareScreenTexture(display);

    // 3. The pass: the whole target cleared to opaque black.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || target.width <= 0 ||
        target.height <= 0) {
        return false;
    }
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    if (m_desktopGl) {
        glDisable(GL_FRAMEBUFFER_SRGB); // a toolkit may have left it on; our colours are already encoded
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!(bw > 0 && bh > 0)) {
        return true; // nothing maps into empty bounds
    }

    // 5. Nothing is drawn outside the viewport.
    Scissor scissor;
    const Rect bound(0, 0, bw, bh);
    if (const auto inside = viewport.standardized().intersection(bound);
        inside && inside->width() > 0 && inside->height() > 0) {
        const double k0 = target.width / std::max(bw, 1.0);
        const double x = std::max(0.0, std::floor(k0 * inside->minX()));
        const double y = std::max(0.0, std::floor(k0 * inside->minY()));
        const double w = std::min(std::max(0.0, std::ceil(k0 * inside->width())), target.width - x);
        const double h = std::min(std::max(0.0, std::ceil(k0 * inside->height())), target.height - y);
        if (w >= 1 && h >= 1) {
            const double glY = target.topRowFirst ? y : target.height - y - h;
            scissor = {true, static_cast<int>(x), static_cast<int>(glY), static_cast<int>(w),
                       static_cast<int>(h)};
            glEnable(GL_SCISSOR_TEST);
            glScissor(scissor.x, scissor.y, scissor.width, scissor.height);
        }
    }

    // 6. The layers, in order.
    const ViewMapping mapping{bw, bh, target.topRowFirst};
    const double rw = frame.renderSize.width;
    const double rh = frame.renderSize.height;
    const double sx = vw / std::max(rw, 1.0);
    const double sy = vh / std::max(rh, 1.0);
    const double s = std::min(sx, sy);
    auto toView = [&](const Rect& r) {
        return Rect(vx + r.origin.x * sx, vy + r.origin.y * sy, r.size.width * sx, r.size.height * sy);
    };
    std::vector<QuadDraw> draws;
    draws.reserve(8 + frame.ripples.size());
    ShutterUniforms shutter{};

    const Rect& S = frame.screen.rect;
    const ZoomedScreen zoomed = zoomedScreenRect(S, frame.contentRect, CameraValues::of(frame.zoomState));
    const Rect& Z = zoomed.rect;
    const Rect G = toView(Z);
    const bool rounded = frame.screen.cornerRadius > 0;
    const float c = rounded ? 1.0f : 0.0f;
    const auto r = static_cast<float>(rounded ? frame.screen.cornerRadius * s : 0.0);
    const float e = rounded ? kEdgeFeather : 0.0f;

    // On a software rasteriser the layers below the screen leave out what the screen's interior covers
    // (the part pushMaskedQuad draws without its mask): a screen recording is opaque, so those pixels
    // would be drawn over anyway, and the shadow's arithmetic there is paid for every pixel.
    std::optional<Rect> covered;
    if (m_softwareFastPath && haveScreen) {
        const double inset = std::max<double>(r, 0) + 1;
        if (G.size.width > 2 * inset && G.size.height > 2 * inset) {
            covered = Rect(G.origin.x + inset, G.origin.y + inset, G.size.width - 2 * inset,
                           G.size.height - 2 * inset);
        }
    }

    if (m_hasBackgroundTexture) {
        const auto uniforms = makeUniforms({1, 1, 1, 1}, vw, vh, {0, 0, vw, vh}, {0, 0, 0, 1}, {});
        if (covered) {
            pushAroundHole(draws, mapping, viewport, *covered, kUnitRect, QuadPipeline::quad, uniforms,
                           m_backgroundTexture->texture());
        } else {
            draws.push_back(makeQuad(mapping, cornersOf(viewport), kUnitRect, QuadPipeline::quad, uniforms,
                                     m_backgroundTexture->texture()));
        }
    }

    if (haveScreen && frame.screen.shadow && frame.screen.shadow->blur * s > 0 &&
        frame.screen.shadow->color[3] > 0) {
        const auto& shadow = *frame.screen.shadow;
        const double sigma = std::max(0.5, shadow.blur * s * 0.5);
        const Rect shape = G.offsetBy(0, shadow.offsetY * s);
        const Rect quad = grown(shape, kShadowReach * sigma, kShadowReach * sigma);
        const auto uniforms =
            makeUniforms(colour(shadow.color), quad.size.width, quad.size.height,
                         {kShadowReach * sigma, kShadowReach * sigma, G.size.width, G.size.height},
                         {1, r, 0, 0}, {0, static_cast<float>(sigma), 0, 0});
        if (covered) {
            pushAroundHole(draws, mapping, quad, *covered, kUnitRect, QuadPipeline::shadow, uniforms, 0);
        } else {
            draws.push_back(makeQuad(mapping, cornersOf(quad), kUnitRect, QuadPipeline::shadow, uniforms, 0));
        }
    }

    const size_t staticLayerCount = draws.size(); // background and shadow: unchanged while the camera rests

    if (haveScreen) {
        const auto uniforms = makeUniforms({1, 1, 1, 1}, G.size.width, G.size.height,
                                           {0, 0, G.size.width, G.size.height}, {c, r, e, 1}, {});
        const auto& samples = frame.shutter.samples;
        if (samples.size() < 2) {
            pushMaskedQuad(draws, mapping, G, kUnitRect, QuadPipeline::quad, uniforms,
                           m_screenMipTexture->texture(), nullptr);
        } else {
            const size_t n = std::min<size_t>(samples.size(), kShutterSampleLimit);
            for (size_t i = 0; i < n; ++i) {
                const Rect Zi = zoomedScreenRect(S, frame.contentRect, CameraValues::of(samples[i])).rect;
                const double dw = Zi.size.width > 0 ? Zi.size.width : 1;
                const double dh = Zi.size.height > 0 ? Zi.size.height : 1;
                auto& entry = shutter.samples[i];
                entry.crop[0] = static_cast<float>((Z.origin.x - Zi.origin.x) / dw);
                entry.crop[1] = static_cast<float>((Z.origin.y - Zi.origin.y) / dh);
                entry.crop[2] = static_cast<float>(Z.size.width / dw);
                entry.crop[3] = static_cast<float>(Z.size.height / dh);
                entry.weight[0] = samples[i].weight;
            }
            shutter.count = static_cast<int32_t>(n);
            if (m_softwareFastPath) {
                mergeCoincidentSamples(shutter, G.size);
            }
            if (shutter.count == 1) {
                const auto& crop = shutter.samples[0].crop;
                pushMaskedQuad(draws, mapping, G, Rect(crop[0], crop[1], crop[2], crop[3]),
                               QuadPipeline::quad, uniforms, m_screenMipTexture->texture(), nullptr);
            } else {
                pushMaskedQuad(draws, mapping, G, kUnitRect, QuadPipeline::shutter, uniforms,
                               m_screenMipTexture->texture(), &shutter);
            }
        }
    }

    // On a software rasteriser the screen reads the one mip level nearest to its footprint instead of
    // blending two: half the texture reads for every screen pixel and shutter sample.
    if (m_softwareFastPath) {
        for (size_t i = staticLayerCount; i < draws.size(); ++i) {
            draws[i].nearestMipLevel = true;
        }
    }

    // Click ripples, as the CPU compositor draws them: a white disc of the ripple's opacity out to 85 % of
    // its radius, fading to nothing at the radius, placed on the zoomed screen.
    for (const CursorRippleDescriptor& unzoomed : frame.ripples) {
        const CursorRippleDescriptor ripple = rippleOnZoomedScreen(unzoomed, S, Z);
        if (!isRippleVisible(ripple)) {
            continue;
        }
        const double rv = ripple.radius * s;
        const Point cv{vx + ripple.center.x * sx, vy + ripple.center.y * sy};
        const Rect quad(cv.x - rv, cv.y - rv, 2 * rv, 2 * rv);
        draws.push_back(
            makeQuad(mapping, cornersOf(quad), kUnitRect, QuadPipeline::quad,
                     makeUniforms({1, 1, 1, static_cast<float>(ripple.opacity)}, 2 * rv, 2 * rv,
                                  {0.15 * rv, 0.15 * rv, 1.7 * rv, 1.7 * rv},
                                  {1, static_cast<float>(0.85 * rv), static_cast<float>(0.15 * rv), 0}, {}),
                     0));
    }

    if (frame.cursor && m_hasCursorTexture) {
        const CursorRenderDescriptor d = cursorOnZoomedScreen(*frame.cursor, S, Z);
        const Point o = d.drawOrigin;
        const CursorPlacement placed =
            cursorPlacement(d, {vx + o.x / std::max(rw, 1.0) * vw, vy + o.y / std::max(rh, 1.0) * vh},
                            {d.size.width * sx, d.size.height * sy}, s);
        const Point origin = placed.origin;
        const double qw = placed.width;
        const double qh = placed.height;
        auto turn = [&](std::array<Point, 4> corners) {
            for (Point& p : corners) {
                p = placed.turned(p);
            }
            return corners;
        };
        const auto tint = std::array<float, 4>{1, 1, 1, static_cast<float>(d.opacity)};
        if (qw > 0 && qh > 0 && placed.blurred()) {
            // Blurred as the CPU compositor blurs it, after the turn: a line along the motion (angle
            // counter-clockwise on screen) and the idle Gaussian. The quad grows to hold the blur.
            const double lx = placed.lineX;
            const double ly = placed.lineY;
            const double sigma = placed.sigma;
            const double padX = placed.padX;
            const double padY = placed.padY;
            const Rect quad(origin.x - padX, origin.y - padY, qw + 2 * padX, qh + 2 * padY);
            const Rect texture(-padX / qw, -padY / qh, 1 + 2 * padX / qw, 1 + 2 * padY / qh);
            std::optional<Rect> picture;
            if (m_softwareFastPath) {
                picture = blurredCursorPicture(turn(cornersOf(quad)), target, bounds, origin, placed.pivot,
                                               placed.cosT, placed.sinT, {qw, qh}, texture,
                                               {lx / qw, ly / qh}, {sigma / qw, sigma / qh});
            }
            if (picture) {
                const Rect& P = *picture;
                draws.push_back(makeQuad(mapping, cornersOf(P), kUnitRect, QuadPipeline::quad,
                                         makeUniforms(tint, P.size.width, P.size.height,
                                                      {0, 0, P.size.width, P.size.height}, {0, 0, 0, 1}, {}),
                                         m_blurredCursorTexture->texture()));
            } else
                draws.push_back(
                    makeQuad(mapping, turn(cornersOf(quad)), texture, QuadPipeline::cursor,
                             makeUniforms(tint, quad.size.width, quad.size.height,
                                          {0, 0, quad.size.width, quad.size.height}, {0, 0, 0, 1},
                                          {static_cast<float>(lx / qw), static_cast<float>(ly / qh),
                                           static_cast<float>(sigma / qw), static_cast<float>(sigma / qh)}),
                             m_cursorTexture->texture()));
        } else {
            const Rect quad(origin.x, origin.y, qw, qh);
            draws.push_back(makeQuad(mapping, turn(cornersOf(quad)), kUnitRect, QuadPipeline::quad,
                                     makeUniforms(tint, qw, qh, {0, 0, qw, qh}, {0, 0, 0, 1}, {}),
                                     m_cursorTexture->texture()));
        }
    }

    if (frame.webcam && prepareWebcamTexture(webcam)) {
        const WebcamFrameState& cam = *frame.webcam;
        const Rect webcamRect =
            webcamTargetRect(cam.presentedRect, Rect(0, 0, rw, rh), frame.zoomState.transitionProgress);
        const WebcamPlacement placement = webcamPlacement(
            cam.frameType, webcamRect, Size{double(webcam->width()), double(webcam->height())});
        const Rect& R = placement.frame;
        const Rect& P = placement.picture;
        // The part of the picture the frame shows (all of it unless a square frame cuts its overhang).
        const Rect T =
            P.size.width > 0 && P.size.height > 0
                ? Rect((R.origin.x - P.origin.x) / P.size.width, (R.origin.y - P.origin.y) / P.size.height,
                       R.size.width / P.size.width, R.size.height / P.size.height)
                : kUnitRect;
        const Rect W = toView(R);
        const double rho = s * cam.roundness * std::min(R.size.width, R.size.height) / 2;
        const double m = std::min(R.size.width * s, R.size.height * s);
        const double phi = m <= 1 ? 0.75 : std::min(1.25, std::max(0.75, 0.004 * m));
        const auto& deco = cam.decoration;
        const double beta = deco.borderWidth * s;
        const double shadowBlur = deco.shadowBlur * s;
        if (shadowBlur > 0 && deco.shadowColor[3] > 0) {
            const double sigma = std::max(0.5, shadowBlur / 2);
            const double spread = std::max(0.0, deco.shadowSpread * s);
            const Rect shape =
                grown(W, spread, spread).offsetBy(deco.shadowOffsetX * s, deco.shadowOffsetY * s);
            const Rect quad = grown(shape, kShadowReach * sigma, kShadowReach * sigma);
            draws.push_back(makeQuad(mapping, cornersOf(quad), kUnitRect, QuadPipeline::shadow,
                                     makeUniforms(colour(deco.shadowColor), quad.size.width, quad.size.height,
                                                  {kShadowReach * sigma, kShadowReach * sigma,
                                                   shape.size.width, shape.size.height},
                                                  {1, static_cast<float>(spread + rho), 0, 0},
                                                  {0, static_cast<float>(sigma), 0, 0}),
                                     0));
        }
        const std::array<float, 4> shape{1, static_cast<float>(rho), static_cast<float>(phi), 1};
        draws.push_back(makeQuad(mapping, cornersOf(W), T, QuadPipeline::quad,
                                 makeUniforms({1, 1, 1, 1}, W.size.width, W.size.height,
                                              {0, 0, W.size.width, W.size.height}, shape, {}),
                                 m_webcamTexture->texture()));
        if (beta > 0 && deco.borderColor[3] > 0) {
            draws.push_back(makeQuad(mapping, cornersOf(W), kUnitRect, QuadPipeline::quad,
                                     makeUniforms(colour(deco.borderColor), W.size.width, W.size.height,
                                                  {0, 0, W.size.width, W.size.height},
                                                  {1, static_cast<float>(rho), static_cast<float>(phi), 0},
                                                  {1, static_cast<float>(beta), 0, 0}),
                                     m_solidColorTexture->texture()));
        }
    }

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour blends with source alpha; alpha accumulates as "over", so the target stays opaque where the
    // cleared black was opaque (a toolkit that composites the target must not see through edges).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    std::span<const QuadDraw> layers(draws);
    // The framebuffer pixels well inside the screen's interior: the cache holds only the clear there,
    // which the target already has, and the screen covers them.
    std::optional<PixelRect> hole;
    if (covered && bw > 0 && bh > 0) {
        const double kx = target.width / bw;
        const double ky = target.height / bh;
        const int x0 = static_cast<int>(std::ceil(covered->minX() * kx)) + 1;
        const int x1 = static_cast<int>(std::floor(covered->maxX() * kx)) - 1;
        const int y0 = static_cast<int>(std::ceil(covered->minY() * ky)) + 1;
        const int y1 = static_cast<int>(std::floor(covered->maxY() * ky)) - 1;
        if (x0 >= 0 && y0 >= 0 && x1 <= target.width && y1 <= target.height && x1 > x0 && y1 > y0) {
            hole = target.topRowFirst ? PixelRect{x0, y0, x1, y1}
                                      : PixelRect{x0, target.height - y1, x1, target.height - y0};
        }
    }
    if (m_softwareFastPath && staticLayerCount > 0 &&
        drawStaticLayers(layers.first(staticLayerCount), target, scissor, hole)) {
        layers = layers.subspan(staticLayerCount);
    }
    m_program->draw(layers);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

// The blurred cursor as a picture made on the CPU (the cursor shader's arithmetic, once per target
// pixel the turned quad covers) and drawn 1:1 as a plain textured quad. The shader reads up to 200
// texels per pixel, which a software rasteriser pays for every pixel of the grown quad; the picture
// costs a fraction of that, and nothing while the cursor's blur and place stay the same. None when the
// quad covers no pixel of the target or more than the CPU should draw per frame (the shader draws it).
std::optional<Rect> GlSceneRenderer::blurredCursorPicture(const std::array<Point, 4>& corners,
                                                          const GlRenderTarget& target, const Size& bounds,
                                                          Point origin, Point pivot, double cosT, double sinT,
                                                          Size arrow, const Rect& texture,
                                                          std::array<double, 2> halfLine,
                                                          std::array<double, 2> sigma) {
    if (!m_cursorPicture) {
        return std::nullopt;
    }
    const double kx = target.width / std::max(bounds.width, 1e-9);
    const double ky = target.height / std::max(bounds.height, 1e-9);
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x * kx);
        minY = std::min(minY, p.y * ky);
        maxX = std::max(maxX, p.x * kx);
        maxY = std::max(maxY, p.y * ky);
    }
    const double x0 = std::max(0.0, std::floor(minX));
    const double y0 = std::max(0.0, std::floor(minY));
    const double x1 = std::min<double>(target.width, std::ceil(maxX));
    const double y1 = std::min<double>(target.height, std::ceil(maxY));
    if (!(x1 > x0 && y1 > y0) || (x1 - x0) * (y1 - y0) > kCursorPicturePixelLimit) {
        return std::nullopt;
    }
    // View point -> the unturned quad's frame -> cursor texture coordinates, all linear in the pixel.
    auto uvAt = [&](double px, double py) {
        const double dx = px / kx - pivot.x;
        const double dy = py / ky - pivot.y;
        const double ux = pivot.x + dx * cosT - dy * sinT;
        const double uy = pivot.y + dx * sinT + dy * cosT;
        return std::array<double, 2>{(ux - origin.x) / arrow.width, (uy - origin.y) / arrow.height};
    };
    CursorBlurGeometry geometry;
    geometry.width = static_cast<int>(x1 - x0);
    geometry.height = static_cast<int>(y1 - y0);
    geometry.origin = uvAt(x0, y0);
    const auto atX = uvAt(x0 + 1, y0);
    const auto atY = uvAt(x0, y0 + 1);
    geometry.xStep = {atX[0] - geometry.origin[0], atX[1] - geometry.origin[1]};
    geometry.yStep = {atY[0] - geometry.origin[0], atY[1] - geometry.origin[1]};
    geometry.inside = {texture.origin.x, texture.origin.y, texture.origin.x + texture.size.width,
                       texture.origin.y + texture.size.height};
    geometry.halfLine = halfLine;
    geometry.sigma = sigma;
    if (!(m_blurredCursorGeometry && *m_blurredCursorGeometry == geometry)) {
        m_blurredCursorGeometry.reset();
        if (!m_blurredCursorPixels || m_blurredCursorPixels->width() != geometry.width ||
            m_blurredCursorPixels->height() != geometry.height) {
            m_blurredCursorPixels = std::make_shared<PixelBuffer>(geometry.width, geometry.height);
        }
        drawBlurredCursor(*m_cursorPicture, geometry, *m_blurredCursorPixels);
        if (!m_blurredCursorTexture) {
            m_blurredCursorTexture = std::make_unique<GlTextureUpload>(false);
        }
        if (!m_blurredCursorTexture->upload(*m_blurredCursorPixels)) {
            return std::nullopt;
        }
        m_blurredCursorGeometry = geometry;
    }
    return Rect(x0 / kx, y0 / ky, (x1 - x0) / kx, (y1 - y0) / ky);
}

void GlSceneRenderer::setSoftwareFastPath(bool enabled) {
    m_softwareFastPath = enabled;
    if (m_screenMipTexture) {
        m_screenMipTexture->setMipmapsOnCpu(enabled);
    }
    m_uploadedDisplay = nullptr; // the next frame's levels come from the chosen path
    if (!enabled) {
        m_staticLayers.reset();
        m_staticLayerContent = {};
        m_previousStaticLayers = {};
        m_cursorPicture.reset();
        m_blurredCursorTexture.reset();
        m_blurredCursorPixels.reset();
        m_blurredCursorGeometry.reset();
    } else if (!m_cursorPicture) {
        if (const auto arrow = cursorTexturePicture()) {
            m_cursorPicture = std::make_unique<CpuMipTexture>(*arrow);
        }
    }
}

// The bottom layers from the cache: drawn into it (cleared as the target is, same scissor and blending)
// once they are the same as the frame before's, then copied into the target, clear included, except
// for `hole` (framebuffer pixels the cache leaves cleared, as the target is already). A copy of the
// same size is exact, so the frame is the one drawing them straight into the target gives. False
// (nothing drawn: the caller draws them straight) while they change from frame to frame, as they do
// while the camera moves (caching them would only add a copy), or when the cache texture cannot be
// made.
bool GlSceneRenderer::drawStaticLayers(std::span<const QuadDraw> draws, const GlRenderTarget& target,
                                       const Scissor& scissor, const std::optional<PixelRect>& hole) {
    auto same = [](const QuadDraw& a, const QuadDraw& b) {
        return a.pipeline == b.pipeline && a.texture == b.texture && a.shutter == nullptr &&
               b.shutter == nullptr && std::memcmp(&a.vertices, &b.vertices, sizeof(a.vertices)) == 0 &&
               std::memcmp(&a.uniforms, &b.uniforms, sizeof(a.uniforms)) == 0;
    };
    auto sameLayers = [&](const StaticLayers& held) {
        return held.width == target.width && held.height == target.height &&
               held.generation == m_backgroundGeneration && held.scissor == scissor &&
               std::equal(draws.begin(), draws.end(), held.draws.begin(), held.draws.end(), same);
    };
    const bool unchanged = m_staticLayers && sameLayers(m_staticLayerContent);
    if (!unchanged) {
        const bool settled = sameLayers(m_previousStaticLayers);
        m_previousStaticLayers = {std::vector<QuadDraw>(draws.begin(), draws.end()), m_backgroundGeneration,
                                  scissor, target.width, target.height};
        if (!settled) {
            return false;
        }
        m_staticLayerContent = {};
        if (!m_staticLayers || m_staticLayers->width() != target.width ||
            m_staticLayers->height() != target.height) {
            m_staticLayers.reset();
            try {
                m_staticLayers = std::make_unique<GlOffscreenTarget>(target.width, target.height);
            } catch (const std::exception&) {
                glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
                return false;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_staticLayers->target().framebuffer);
        glViewport(0, 0, target.width, target.height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (scissor.enabled) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(scissor.x, scissor.y, scissor.width, scissor.height);
        }
        m_program->draw(draws);
        m_staticLayerContent = m_previousStaticLayers;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_staticLayers->target().framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    glDisable(GL_SCISSOR_TEST);
    auto copy = [&](int x0, int y0, int x1, int y1) {
        if (x1 > x0 && y1 > y0) {
            glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    };
    const int w = target.width;
    const int h = target.height;
    if (hole && hole->x0 < hole->x1 && hole->y0 < hole->y1) {
        copy(0, 0, w, hole->y0);
        copy(0, hole->y1, w, h);
        copy(0, hole->y0, hole->x0, hole->y1);
        copy(hole->x1, hole->y0, w, hole->y1);
    } else {
        copy(0, 0, w, h);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    if (scissor.enabled) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor.x, scissor.y, scissor.width, scissor.height);
    }
    return true;
}

void GlSceneRenderer::draw(const GlRenderTarget& target, const Size& bounds) {
    if (!m_frame) {
        return;
    }
    const double rw = m_frame->renderSize.width;
    const double rh = m_frame->renderSize.height;
    const double bw = bounds.width;
    const double bh = bounds.height;
    Rect viewport(0, 0, bw, bh);
    if (rw > 0 && rh > 0 && bw > 0 && bh > 0) {
        const double f = std::min(bh / rh, bw / rw);
        viewport = Rect((bw - rw * f) / 2, (bh - rh * f) / 2, rw * f, rh * f);
    }
    encodeFrame(*m_frame, m_latestInputs.displayPixelBuffer, m_latestInputs.webcamPixelBuffer, target,
                viewport, bounds);
}

} // namespace qv
