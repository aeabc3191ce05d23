#include "render/CursorImage.h"
#include "render/CairoHandles.h"

#include "render/CursorBitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <libyuv/scale_argb.h>

namespace qv {

namespace {

constexpr double kArrowPixelsPerPoint = 2;
// A cursor picture larger than this on a side is a broken descriptor, not a cursor.
constexpr double kMaximumSide = 8192;

// Premultiplied colour in four floats per pixel (B, G, R, A), rows `width` pixels long.
struct FloatPicture {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float* row(int y) { return values.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4; }
    const float* row(int y) const {
        return values.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    }
};

FloatPicture toFloat(const PixelBuffer& p) {
    FloatPicture f{p.width(), p.height(), {}};
    f.values.resize(static_cast<size_t>(p.width()) * static_cast<size_t>(p.height()) * 4);
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* in = p.row(y);
        float* out = f.row(y);
        for (int i = 0; i < p.width() * 4; ++i) {
            out[i] = in[i];
        }
    }
    return f;
}

void toBytes(const FloatPicture& f, float opacity, PixelBuffer& p) {
    for (int y = 0; y < p.height(); ++y) {
        const float* in = f.row(y);
        uint8_t* out = p.row(y);
        for (int x = 0; x < p.width(); ++x) {
            const float a = std::clamp(std::round(in[x * 4 + 3] * opacity), 0.0f, 255.0f);
            for (int c = 0; c < 3; ++c) {
                // Premultiplied colour never exceeds its alpha; rounding must not make it.
                out[x * 4 + c] =
                    static_cast<uint8_t>(std::clamp(std::round(in[x * 4 + c] * opacity), 0.0f, a));
            }
            out[x * 4 + 3] = static_cast<uint8_t>(a);
        }
    }
}

// acc(x, y) += weight · src(x + dx, y + dy), nothing where the source lies outside the picture.
void addShifted(FloatPicture& acc, const FloatPicture& src, int dx, int dy, float weight) {
    if (weight == 0) {
        return;
    }
    const int w = src.width;
    const int x0 = std::max(0, -dx);
    const int x1 = std::min(w, w - dx);
    if (x0 >= x1) {
        return;
    }
    for (int y = std::max(0, -dy); y < std::min(src.height, src.height - dy); ++y) {
        const float* in = src.row(y + dy) + static_cast<ptrdiff_t>(x0 + dx) * 4;
        float* out = acc.row(y) + static_cast<ptrdiff_t>(x0) * 4;
        const int n = (x1 - x0) * 4;
        for (int i = 0; i < n; ++i) {
            out[i] += weight * in[i];
        }
    }
}

// The average of the picture along the segment from −(lx, ly) to +(lx, ly): one tap per pixel of its
// length at most, each read between pixels (bilinear), the taps at the midpoints of equal parts.
FloatPicture lineBlur(const FloatPicture& src, double lx, double ly) {
    const double length = std::hypot(lx, ly);
    const int taps = std::max(2, static_cast<int>(std::ceil(2 * length)));
    FloatPicture acc{src.width, src.height, std::vector<float>(src.values.size(), 0.0f)};
    for (int k = 0; k < taps; ++k) {
        const double f = (k + 0.5) / taps * 2 - 1;
        const double ox = lx * f;
        const double oy = ly * f;
        const double fx0 = std::floor(ox);
        const double fy0 = std::floor(oy);
        const auto ix = static_cast<int>(fx0);
        const auto iy = static_cast<int>(fy0);
        const auto fx = static_cast<float>(ox - fx0);
        const auto fy = static_cast<float>(oy - fy0);
        const float share = 1.0f / static_cast<float>(taps);
        addShifted(acc, src, ix, iy, share * (1 - fx) * (1 - fy));
        addShifted(acc, src, ix + 1, iy, share * fx * (1 - fy));
        addShifted(acc, src, ix, iy + 1, share * (1 - fx) * fy);
        addShifted(acc, src, ix + 1, iy + 1, share * fx * fy);
    }
    return acc;
}

// A separable Gaussian of deviation `sigma` pixels out to three deviations; beyond the edges the picture
// is transparent.
FloatPicture gaussianBlur(const FloatPicture& src, double sigma) {
    const int reach = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
    float total = 0;
    for (int i = -reach; i <= reach; ++i) {
        const auto v = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
        kernel[static_cast<size_t>(i + reach)] = v;
        total += v;
    }
    for (float& v : kernel) {
        v /= total;
    }
    FloatPicture across{src.width, src.height, std::vector<float>(src.values.size(), 0.0f)};
    for (int i = -reach; i <= reach; ++i) {
        addShifted(across, src, i, 0, kernel[static_cast<size_t>(i + reach)]);
    }
    FloatPicture down{src.width, src.height, std::vector<float>(src.values.size(), 0.0f)};
    for (int i = -reach; i <= reach; ++i) {
        addShifted(down, across, 0, i, kernel[static_cast<size_t>(i + reach)]);
    }
    return down;
}

} // namespace

std::optional<PlacedPicture> cursorImage(const CursorRenderDescriptor& cursor,
                                         const CursorAssetDescriptor& asset) {
    const Size base = asset.baseSize;
    if (!(base.width > 0 && base.height > 0)) {
        return std::nullopt;
    }
    const auto arrow = defaultArrowImage(base.width, base.height, kArrowPixelsPerPoint);
    if (!arrow) {
        return std::nullopt;
    }
    // Arrow pixels to points (the bitmap measures the base size in points), then to canvas pixels.
    const double pixelsPerPoint = arrow->width / std::max(1.0, base.width);
    const double idle = cursor.idleScale;
    const double sx = cursor.size.width / base.width * idle / pixelsPerPoint;
    const double sy = cursor.size.height / base.height * idle / pixelsPerPoint;
    if (!(std::abs(sx * arrow->width) >= 0.01 && std::abs(sy * arrow->height) >= 0.01)) {
        return std::nullopt;
    }
    const Point hotspot = asset.hotspot;
    const double tx = cursor.drawOrigin.x + cursor.size.width * (1 - idle) * hotspot.x;
    const double ty = cursor.drawOrigin.y + cursor.size.height * (1 - idle) * hotspot.y;
    const double px = cursor.drawOrigin.x + cursor.size.width * hotspot.x;
    const double py = cursor.drawOrigin.y + cursor.size.height * hotspot.y;

    // Arrow pixels to canvas pixels. cairo turns from +x toward +y, clockwise on a y-down canvas: the
    // counter-clockwise angle goes in negated.
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    if (std::abs(cursor.rotationZ) > 0.001) {
        cairo_matrix_translate(&m, px, py);
        cairo_matrix_rotate(&m, -cursor.rotationZ);
        cairo_matrix_translate(&m, -px, -py);
    }
    cairo_matrix_translate(&m, tx, ty);
    cairo_matrix_scale(&m, sx, sy);

    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& [cx, cy] :
         std::array<std::pair<double, double>, 4>{{{0, 0},
                                                   {double(arrow->width), 0},
                                                   {0, double(arrow->height)},
                                                   {double(arrow->width), double(arrow->height)}}}) {
        double x = cx;
        double y = cy;
        cairo_matrix_transform_point(&m, &x, &y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const bool moving = cursor.motionBlurRadius > 0.01;
    const bool idleBlur = cursor.idleBlur > 0.01;
    // The motion line in canvas pixels: the angle is counter-clockwise as seen, y runs down.
    const double lx = moving ? std::cos(cursor.motionBlurAngle) * cursor.motionBlurRadius : 0;
    const double ly = moving ? -std::sin(cursor.motionBlurAngle) * cursor.motionBlurRadius : 0;
    const double sigma = idleBlur ? cursor.idleBlur : 0;
    const double padX = std::ceil(std::abs(lx)) + std::ceil(3 * sigma) + 1;
    const double padY = std::ceil(std::abs(ly)) + std::ceil(3 * sigma) + 1;
    const double x0 = std::floor(minX - padX);
    const double y0 = std::floor(minY - padY);
    const double x1 = std::ceil(maxX + padX);
    const double y1 = std::ceil(maxY + padY);
    if (!(x1 - x0 <= kMaximumSide && y1 - y0 <= kMaximumSide) || !std::isfinite(x0) || !std::isfinite(y0) ||
        std::abs(x0) > 1e9 || std::abs(y0) > 1e9) {
        return std::nullopt;
    }

    PlacedPicture placed;
    placed.x = static_cast<int>(x0);
    placed.y = static_cast<int>(y0);
    placed.pixels = std::make_shared<PixelBuffer>(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    PixelBuffer& out = *placed.pixels;
    const CairoSurfacePtr sourceHandle(
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(arrow->pixels.data()),
                                            CAIRO_FORMAT_ARGB32, arrow->width, arrow->height, arrow->stride));
    cairo_surface_t* source = sourceHandle.get();
    const CairoSurfacePtr targetHandle = cairoSurfaceOver(out);
    cairo_surface_t* target = targetHandle.get();
    const CairoContextPtr crHandle(cairo_create(target));
    cairo_t* cr = crHandle.get();
    cairo_translate(cr, -x0, -y0);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_surface_flush(target);
    if (!ok) {
        return std::nullopt;
    }

    const bool faded = cursor.opacity < 0.999;
    if (moving || idleBlur || faded) {
        FloatPicture picture = toFloat(out);
        if (moving) {
            picture = lineBlur(picture, lx, ly);
        }
        if (idleBlur) {
            picture = gaussianBlur(picture, sigma);
        }
        toBytes(picture, faded ? static_cast<float>(std::clamp(cursor.opacity, 0.0, 1.0)) : 1.0f, out);
    }
    return placed;
}

PixelBufferRef cursorTexturePicture() {
    const auto bitmap = defaultArrowImage(128, 128, 2);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) {
        return nullptr;
    }
    auto picture = std::make_shared<PixelBuffer>(bitmap->width, bitmap->height);
    for (int y = 0; y < bitmap->height; ++y) {
        const uint8_t* src = bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->stride;
        uint8_t* dst = picture->row(y);
        for (int x = 0; x < bitmap->width; ++x) {
            const unsigned a = src[x * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                dst[x * 4 + c] =
                    a == 0 ? 255 : static_cast<uint8_t>(std::min(255u, (src[x * 4 + c] * 255u + a / 2) / a));
            }
            dst[x * 4 + 3] = static_cast<uint8_t>(a);
        }
    }
    return picture;
}

CpuMipTexture::CpuMipTexture(const PixelBuffer& picture) {
    auto level = std::make_shared<PixelBuffer>(std::max(picture.width(), 1), std::max(picture.height(), 1));
    level->fill(0, 0, 0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        std::copy_n(picture.row(y), static_cast<size_t>(picture.width()) * 4, level->row(y));
    }
    std::vector<std::shared_ptr<PixelBuffer>> levels{level};
    while (levels.back()->width() > 1 || levels.back()->height() > 1) {
        const PixelBuffer& above = *levels.back();
        auto next =
            std::make_shared<PixelBuffer>(std::max(1, above.width() / 2), std::max(1, above.height() / 2));
        libyuv::ARGBScale(above.data(), static_cast<int>(above.stride()), above.width(), above.height(),
                          next->data(), static_cast<int>(next->stride()), next->width(), next->height(),
                          libyuv::kFilterBox);
        levels.push_back(next);
    }
    for (const auto& p : levels) {
        Level l{p->width(), p->height(), {}};
        l.values.resize(static_cast<size_t>(l.width) * static_cast<size_t>(l.height) * 4);
        for (int y = 0; y < l.height; ++y) {
            const uint8_t* in = p->row(y);
            float* out = l.values.data() + static_cast<size_t>(y) * static_cast<size_t>(l.width) * 4;
            for (int i = 0; i < l.width * 4; ++i) {
                out[i] = in[i] * (1.0f / 255.0f);
            }
        }
        m_levels.push_back(std::move(l));
    }
    int x0 = level->width(), y0 = level->height(), x1 = -1, y1 = -1;
    for (int y = 0; y < level->height(); ++y) {
        for (int x = 0; x < level->width(); ++x) {
            if (level->row(y)[x * 4 + 3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    const auto w = static_cast<float>(level->width());
    const auto h = static_cast<float>(level->height());
    // Reads beyond the edge repeat the edge texels: a picture that is not transparent there reaches out
    // without end.
    const float far = 1e30f;
    m_opaqueBounds = x1 < 0 ? std::array<float, 4>{1, 1, 0, 0}
                            : std::array<float, 4>{x0 == 0 ? -far : x0 / w, y0 == 0 ? -far : y0 / h,
                                                   x1 + 1 == level->width() ? far : (x1 + 1) / w,
                                                   y1 + 1 == level->height() ? far : (y1 + 1) / h};
}

bool CpuMipTexture::transparentAround(float u, float v, float reachU, float reachV, int level) const {
    // A texel of level k averages 2^k x 2^k texels of level 0; a linear read reaches one texel further.
    const float mu =
        2.0f * static_cast<float>(1 << std::clamp(level, 0, 30)) / static_cast<float>(width()) + reachU;
    const float mv =
        2.0f * static_cast<float>(1 << std::clamp(level, 0, 30)) / static_cast<float>(height()) + reachV;
    return u < m_opaqueBounds[0] - mu || u > m_opaqueBounds[2] + mu || v < m_opaqueBounds[1] - mv ||
           v > m_opaqueBounds[3] + mv;
}

std::array<float, 4> CpuMipTexture::sampleLevel(int level, float u, float v) const {
    const Level& p = m_levels[static_cast<size_t>(level)];
    const int w = p.width;
    const int h = p.height;
    const float x = u * static_cast<float>(w) - 0.5f;
    const float y = v * static_cast<float>(h) - 0.5f;
    // Far outside, every tap reads the clamped edge: no need to convert huge floats to int.
    const float fx0 = std::floor(std::clamp(x, -2.0f, static_cast<float>(w) + 1));
    const float fy0 = std::floor(std::clamp(y, -2.0f, static_cast<float>(h) + 1));
    const float ax = std::clamp(x - fx0, 0.0f, 1.0f);
    const float ay = std::clamp(y - fy0, 0.0f, 1.0f);
    const auto x0 = static_cast<int>(fx0);
    const auto y0 = static_cast<int>(fy0);
    const size_t xa = static_cast<size_t>(std::clamp(x0, 0, w - 1)) * 4;
    const size_t xb = static_cast<size_t>(std::clamp(x0 + 1, 0, w - 1)) * 4;
    const float* r0 =
        p.values.data() + static_cast<size_t>(std::clamp(y0, 0, h - 1)) * static_cast<size_t>(w) * 4;
    const float* r1 =
        p.values.data() + static_cast<size_t>(std::clamp(y0 + 1, 0, h - 1)) * static_cast<size_t>(w) * 4;
    std::array<float, 4> out{};
    for (size_t c = 0; c < 4; ++c) {
        const float top = r0[xa + c] + ax * (r0[xb + c] - r0[xa + c]);
        const float bottom = r1[xa + c] + ax * (r1[xb + c] - r1[xa + c]);
        out[c] = top + ay * (bottom - top);
    }
    return out;
}

std::array<float, 4> CpuMipTexture::sample(float u, float v, float lod) const {
    // Magnified (lod <= 0): level 0, linear. Minified: linear within and between the two nearest levels.
    const int last = levelCount() - 1;
    if (!(lod > 0) || last == 0) {
        return sampleLevel(0, u, v);
    }
    if (lod >= static_cast<float>(last)) {
        return sampleLevel(last, u, v);
    }
    const auto d = static_cast<int>(lod);
    const float f = lod - static_cast<float>(d);
    auto a = sampleLevel(d, u, v);
    if (f > 0) {
        const auto b = sampleLevel(d + 1, u, v);
        for (size_t c = 0; c < 4; ++c) {
            a[c] += f * (b[c] - a[c]);
        }
    }
    return a;
}

namespace {

// Picture pixels between neighbouring taps along a short motion line.
constexpr double kLineTapSpacing = 0.25;

// The cursor shader's arithmetic for one geometry, pixel by pixel (single precision as there): a box
// along the motion line of a 5 x 5 Gaussian whose taps lie one sigma apart, read from the level whose
// texels are half a sigma wide; without the Gaussian, plain taps at the level the picture's footprint
// asks for (one tap when there is no motion line either: a plain textured quad's read).
class CursorProgram {
public:
    CursorProgram(const CpuMipTexture& texture, const CursorBlurGeometry& g)
        : m_texture(texture)
        , m_g(g) {
        const auto texW = static_cast<float>(texture.width());
        const auto texH = static_cast<float>(texture.height());
        m_hx = static_cast<float>(g.halfLine[0]);
        m_hy = static_cast<float>(g.halfLine[1]);
        m_sx = static_cast<float>(std::max(g.sigma[0], 0.0));
        m_sy = static_cast<float>(std::max(g.sigma[1], 0.0));
        const float sigmaTexels = std::max(m_sx * texW, m_sy * texH);
        m_gaussian = sigmaTexels > 0.25f;
        const float lineTexels = std::hypot(m_hx * texW, m_hy * texH);
        m_lineTaps = lineTexels > 0.5f ? (m_gaussian ? 8 : 16) : 1;
        // The footprint of one picture pixel in texels, as the GPU derives it for the plain taps.
        const double rho = std::max(std::hypot(g.xStep[0] * texW, g.xStep[1] * texH),
                                    std::hypot(g.yStep[0] * texW, g.yStep[1] * texH));
        // The shader's taps lie evenly along the line whatever its length; on a short line (a slowly
        // moving cursor) they crowd within a fraction of a picture pixel, where the texture barely
        // changes, so the line's average is kept with taps a quarter pixel apart (at least two), or
        // half a sigma apart under the Gaussian. Never more taps than the shader's.
        if (m_lineTaps > 1) {
            const double shortest = std::min(std::hypot(g.xStep[0] * texW, g.xStep[1] * texH),
                                             std::hypot(g.yStep[0] * texW, g.yStep[1] * texH));
            const double linePixels = 2 * lineTexels / std::max(shortest, 1e-9);
            const double spacing =
                m_gaussian ? std::max(kLineTapSpacing, 0.5 * sigmaTexels / std::max(shortest, 1e-9))
                           : kLineTapSpacing;
            m_lineTaps = std::clamp(static_cast<int>(std::ceil(linePixels / spacing)), 2, m_lineTaps);
        }
        m_lod =
            m_gaussian ? std::max(std::log2(sigmaTexels * 0.5f), 0.0f) : static_cast<float>(std::log2(rho));
        for (int i = -2; i <= 2; ++i) {
            m_weight[static_cast<size_t>(i + 2)] = std::exp(-0.5f * static_cast<float>(i * i));
        }
        for (float wy : m_weight) {
            for (float wx : m_weight) {
                m_gaussianTotal += wx * wy;
            }
        }
        // The coarsest level a tap reads, and how far the Gaussian's taps reach from its centre.
        m_reachLevel =
            std::clamp(static_cast<int>(std::ceil(std::max(m_lod, 0.0f))), 0, texture.levelCount() - 1);
        m_reachU = m_gaussian ? 2 * m_sx : 0;
        m_reachV = m_gaussian ? 2 * m_sy : 0;
    }

    // The premultiplied sums of picture pixel (x, y)'s taps (colour weighted by alpha) and the sum of
    // their weights; false (nothing drawn) outside the quad.
    bool pixel(int x, int y, std::array<float, 4>& acc, float& total) const {
        const CursorBlurGeometry& g = m_g;
        const double ud = g.origin[0] + (x + 0.5) * g.xStep[0] + (y + 0.5) * g.yStep[0];
        const double vd = g.origin[1] + (x + 0.5) * g.xStep[1] + (y + 0.5) * g.yStep[1];
        if (!(ud >= g.inside[0] && ud < g.inside[2] && vd >= g.inside[1] && vd < g.inside[3])) {
            return false;
        }
        const auto u = static_cast<float>(ud);
        const auto v = static_cast<float>(vd);
        acc = {};
        total = 0;
        auto add = [&](const std::array<float, 4>& c, float w) {
            acc[0] += c[0] * c[3] * w;
            acc[1] += c[1] * c[3] * w;
            acc[2] += c[2] * c[3] * w;
            acc[3] += c[3] * w;
            total += w;
        };
        for (int i = 0; i < m_lineTaps; ++i) {
            const float f = m_lineTaps == 1
                                ? 0.0f
                                : (static_cast<float>(i) + 0.5f) / static_cast<float>(m_lineTaps) * 2 - 1;
            const float cu = u + m_hx * f;
            const float cv = v + m_hy * f;
            if (m_texture.transparentAround(cu, cv, m_reachU, m_reachV, m_reachLevel)) {
                // Nothing but transparent texels within reach: adds only its weight.
                total += m_gaussian ? m_gaussianTotal : 1.0f;
            } else if (m_gaussian) {
                for (int gy = -2; gy <= 2; ++gy) {
                    for (int gx = -2; gx <= 2; ++gx) {
                        add(m_texture.sample(cu + static_cast<float>(gx) * m_sx,
                                             cv + static_cast<float>(gy) * m_sy, m_lod),
                            m_weight[static_cast<size_t>(gx + 2)] * m_weight[static_cast<size_t>(gy + 2)]);
                    }
                }
            } else {
                add(m_texture.sample(cu, cv, m_lod), 1.0f);
            }
        }
        return true;
    }

private:
    const CpuMipTexture& m_texture;
    const CursorBlurGeometry& m_g;
    float m_hx = 0, m_hy = 0, m_sx = 0, m_sy = 0;
    bool m_gaussian = false;
    int m_lineTaps = 1;
    float m_lod = 0;
    std::array<float, 5> m_weight{};
    float m_gaussianTotal = 0;
    int m_reachLevel = 0;
    float m_reachU = 0, m_reachV = 0;
};

} // namespace

Point CursorPlacement::turned(Point p) const {
    if (!rotated) {
        return p;
    }
    const double dx = p.x - pivot.x;
    const double dy = p.y - pivot.y;
    return {pivot.x + dx * cosT + dy * sinT, pivot.y - dx * sinT + dy * cosT};
}

CursorPlacement cursorPlacement(const CursorRenderDescriptor& d, Point base, Size size, double scale) {
    const Point hotspot = CursorAssetDescriptor::defaultArrow().hotspot;
    const double ex = size.width;
    const double ey = size.height;
    const double idle = d.idleScale;
    CursorPlacement p;
    p.width = ex * idle;
    p.height = ey * idle;
    p.origin = {base.x + (1 - idle) * ex * hotspot.x, base.y + (1 - idle) * ey * hotspot.y};
    p.pivot = {base.x + ex * hotspot.x, base.y + ey * hotspot.y};
    // The angle as the GPU receives it (single precision).
    const auto theta = static_cast<double>(static_cast<float>(d.rotationZ));
    p.rotated = std::abs(d.rotationZ) > 0.001;
    p.cosT = p.rotated ? std::cos(theta) : 1;
    p.sinT = p.rotated ? std::sin(theta) : 0;
    p.motion = d.motionBlurRadius > 0.01 ? d.motionBlurRadius * scale : 0;
    p.sigma = d.idleBlur > 0.01 ? d.idleBlur * scale : 0;
    if (p.blurred()) {
        // The motion's direction is counter-clockwise on screen: (cos, -sin) in y-down units, then into
        // the unturned arrow's frame.
        const double mx = std::cos(d.motionBlurAngle);
        const double my = -std::sin(d.motionBlurAngle);
        p.lineX = (mx * p.cosT - my * p.sinT) * p.motion;
        p.lineY = (mx * p.sinT + my * p.cosT) * p.motion;
        p.padX = std::abs(p.lineX) + 3 * p.sigma + 1;
        p.padY = std::abs(p.lineY) + 3 * p.sigma + 1;
    }
    return p;
}

void drawBlurredCursor(const CpuMipTexture& texture, const CursorBlurGeometry& g, PixelBuffer& out) {
    const CursorProgram program(texture, g);
    std::array<float, 4> acc{};
    float total = 0;
    for (int y = 0; y < g.height; ++y) {
        uint8_t* row = out.row(y);
        for (int x = 0; x < g.width; ++x) {
            uint8_t* px = row + static_cast<ptrdiff_t>(x) * 4;
            if (!program.pixel(x, y, acc, total)) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            const float a = acc[3] / std::max(total, 0.000001f);
            if (!(a > 0)) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                px[c] = static_cast<uint8_t>(
                    std::clamp(std::lround(acc[static_cast<size_t>(c)] / acc[3] * 255.0f), 0L, 255L));
            }
            px[3] = static_cast<uint8_t>(std::clamp(std::lround(a * 255.0f), 0L, 255L));
        }
    }
}

void drawCursorRows(const CpuMipTexture& texture, const CursorBlurGeometry& g, int y0, int y1, float* out) {
    const CursorProgram program(texture, g);
    std::array<float, 4> acc{};
    float total = 0;
    for (int y = y0; y < y1; ++y) {
        float* row = out + static_cast<ptrdiff_t>(y - y0) * g.width * 4;
        for (int x = 0; x < g.width; ++x) {
            float* px = row + static_cast<ptrdiff_t>(x) * 4;
            if (!program.pixel(x, y, acc, total) || !(acc[3] > 0)) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            const float k = 1 / std::max(total, 0.000001f);
            for (size_t c = 0; c < 4; ++c) {
                px[c] = acc[c] * k;
            }
        }
    }
}

} // namespace qv
