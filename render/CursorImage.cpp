#include "render/CursorImage.h"
#include "render/CairoHandles.h"

#include "render/CursorBitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

} // namespace qv
