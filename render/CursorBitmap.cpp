#include "render/CursorBitmap.h"
#include "render/CairoHandles.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace qv {

namespace {

// The arrow in points of its 128 × 128 design box, origin at the bottom-left corner, y up.
constexpr double kDesignSize = 128;
constexpr double kOutline[][2] = {{64.592, 26.108}, {72.044, 30.12},  {78.504, 33.476}, {68.232, 52.74},
                                  {85.56, 52.74},   {40.044, 98.372}, {40.044, 34.312}, {53.308, 47.196}};
constexpr double kBody[][2] = {{65.724, 32}, {72.784, 35.764}, {61.684, 56.572}, {76.1, 56.572},
                               {44, 88.744}, {44, 43.992},     {54.12, 53.76}};

// cairo refuses image surfaces beyond 32767 pixels on a side.
constexpr int kMaxSide = 32767;

struct ArrowCache {
    std::mutex lock;
    std::map<std::pair<int, int>, std::shared_ptr<const CursorBitmap>> images;
};

ArrowCache& arrowCache() {
    static ArrowCache cache;
    return cache;
}

template <size_t N> void addPolygon(cairo_t* cr, const double (&points)[N][2]) {
    // The design box has y pointing up; cairo's user space has it pointing down.
    cairo_move_to(cr, points[0][0], kDesignSize - points[0][1]);
    for (size_t i = 1; i < N; ++i) {
        cairo_line_to(cr, points[i][0], kDesignSize - points[i][1]);
    }
    cairo_close_path(cr);
}

std::shared_ptr<const CursorBitmap> drawArrow(int pixelWidth, int pixelHeight, double width, double height,
                                              double scale) {
    const CairoSurfacePtr surfaceHandle(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    cairo_surface_t* surface = surfaceHandle.get();
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    const CairoContextPtr crHandle(cairo_create(surface));
    cairo_t* cr = crHandle.get();
    cairo_scale(cr, scale, scale);
    // The design box is stretched over the requested point size (the built-in size is the box itself).
    cairo_scale(cr, width / kDesignSize, height / kDesignSize);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr, 1, 1, 1);
    addPolygon(cr, kOutline);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    addPolygon(cr, kBody);
    cairo_fill(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    std::shared_ptr<CursorBitmap> bitmap;
    if (ok) {
        cairo_surface_flush(surface);
        bitmap = std::make_shared<CursorBitmap>();
        bitmap->width = pixelWidth;
        bitmap->height = pixelHeight;
        bitmap->stride = cairo_image_surface_get_stride(surface);
        bitmap->scale = scale;
        const auto* data = cairo_image_surface_get_data(surface);
        bitmap->pixels.assign(data, data + static_cast<size_t>(bitmap->stride) * pixelHeight);
    }
    return bitmap;
}

} // namespace

std::uint32_t CursorBitmap::pixel(int x, int y) const {
    std::uint32_t value;
    std::memcpy(&value, pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    return value;
}

std::shared_ptr<const CursorBitmap> defaultArrowImage(double width, double height, double scale) {
    const double pw = width * scale;
    const double ph = height * scale;
    if (!(pw >= 1) || !(ph >= 1) || !(pw <= kMaxSide) || !(ph <= kMaxSide)) {
        return nullptr;
    }
    const std::pair<int, int> key{static_cast<int>(pw), static_cast<int>(ph)};
    ArrowCache& cache = arrowCache();
    {
        std::lock_guard guard(cache.lock);
        if (auto it = cache.images.find(key); it != cache.images.end()) {
            return it->second;
        }
    }
    // Drawn outside the lock: two threads may draw the same size at once; the later insert replaces the
    // earlier with an identical picture.
    auto bitmap = drawArrow(key.first, key.second, width, height, scale);
    if (!bitmap) {
        return nullptr;
    }
    std::lock_guard guard(cache.lock);
    cache.images[key] = bitmap;
    return bitmap;
}

} // namespace qv
