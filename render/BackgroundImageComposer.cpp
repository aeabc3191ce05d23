#include "render/BackgroundImageComposer.h"
#include "render/CairoHandles.h"

#include "media/ImageDecoder.h"
#include "platform/AppResources.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>

namespace qv {

namespace {

int pixels(int value) {
    return std::max(value, 1);
}

uint8_t byte(double unit) {
    return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

double linearFromSrgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgbFromLinear(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

PixelBufferRef solid(Color colour, int width, int height) {
    auto out = std::make_shared<PixelBuffer>(pixels(width), pixels(height));
    const double a = std::clamp(colour.alpha, 0.0, 1.0);
    out->fill(byte(colour.blue * a), byte(colour.green * a), byte(colour.red * a), byte(a));
    return out;
}

// A linear gradient from `first` at p0 to `second` at p1 (canvas pixels, top-left origin), constant
// beyond both ends, evaluated at pixel centres. The two opaque colours are mixed in linear light.
PixelBufferRef linearGradient(Point p0, Point p1, Color first, Color second, int width, int height) {
    auto out = std::make_shared<PixelBuffer>(pixels(width), pixels(height));
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (!(lengthSquared > 0) || !std::isfinite(lengthSquared)) {
        return solid(first, width, height);
    }
    // One table entry per half pixel of the gradient's length keeps steps below what 8 bits can show.
    const int entries = static_cast<int>(std::clamp(std::ceil(std::sqrt(lengthSquared) * 2), 256.0, 16384.0));
    std::vector<uint32_t> table(static_cast<size_t>(entries));
    const double l0[3] = {linearFromSrgb(first.red), linearFromSrgb(first.green), linearFromSrgb(first.blue)};
    const double l1[3] = {linearFromSrgb(second.red), linearFromSrgb(second.green),
                          linearFromSrgb(second.blue)};
    for (int i = 0; i < entries; ++i) {
        const double t = static_cast<double>(i) / (entries - 1);
        const uint32_t r = byte(srgbFromLinear(l0[0] + (l1[0] - l0[0]) * t));
        const uint32_t g = byte(srgbFromLinear(l0[1] + (l1[1] - l0[1]) * t));
        const uint32_t b = byte(srgbFromLinear(l0[2] + (l1[2] - l0[2]) * t));
        table[static_cast<size_t>(i)] = b | (g << 8) | (r << 16) | (255u << 24);
    }
    const double stepX = dx / lengthSquared;
    const double stepY = dy / lengthSquared;
    for (int y = 0; y < out->height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out->row(y));
        double t = (0.5 - p0.x) * stepX + (y + 0.5 - p0.y) * stepY;
        for (int x = 0; x < out->width(); ++x, t += stepX) {
            const double clamped = std::clamp(t, 0.0, 1.0);
            row[x] = table[static_cast<size_t>(clamped * (entries - 1) + 0.5)];
        }
    }
    return out;
}

// Draws `picture` aspect-filled over a new canvas with cairo (box-filtered when shrinking, the edge
// pixels repeated so that nothing transparent seeps in at the borders).
PixelBufferRef aspectFilled(const PixelBuffer& picture, int width, int height) {
    auto out = std::make_shared<PixelBuffer>(pixels(width), pixels(height));
    const auto fill =
        BackgroundImageComposer::aspectFill(picture.width(), picture.height(), out->width(), out->height());
    const CairoSurfacePtr sourceHandle = cairoSurfaceOver(picture);
    cairo_surface_t* source = sourceHandle.get();
    const CairoSurfacePtr targetHandle = cairoSurfaceOver(*out);
    cairo_surface_t* target = targetHandle.get();
    const CairoContextPtr crHandle(cairo_create(target));
    cairo_t* cr = crHandle.get();
    cairo_translate(cr, -fill.cropOrigin.x, -fill.cropOrigin.y);
    cairo_scale(cr, fill.scale, fill.scale);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_surface_flush(target);
    return ok ? out : nullptr;
}

// The image files' pictures the scenes hold, one per file and canvas size: the GPU preview, the composed
// preview and the export of one clip all show the same picture at the same size, and share it rather
// than each holding (and decoding) its own. An entry lives as long as some scene holds its picture; a
// file changed on disk (another size or time of change) is another entry.
class SharedPictures {
public:
    static SharedPictures& instance() {
        static SharedPictures pictures;
        return pictures;
    }

    PixelBufferRef picture(const std::string& path, int width, int height) {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path, error);
        if (error) {
            return nullptr;
        }
        const auto changed = std::filesystem::last_write_time(path, error);
        if (error) {
            return nullptr;
        }
        const Key key{path, bytes, changed.time_since_epoch().count(), width, height};
        // Held while decoding too: a second scene asking for the same picture waits for the first
        // decode instead of running its own, and two large decodes never hold their memory at once.
        const std::lock_guard lock(m_mutex);
        if (auto held = m_pictures[key].lock()) {
            return held;
        }
        std::erase_if(m_pictures, [](const auto& entry) { return entry.second.expired(); });
        PixelBufferRef made;
        try {
            // Decoded no larger than the canvas needs: a large photo is never held whole.
            const auto decoded = decodeImageFileToCover(path, {width, height});
            made = aspectFilled(*decoded, width, height);
        } catch (const ImageDecodeError&) {
            return nullptr;
        }
        if (made) {
            m_pictures[key] = made;
        }
        return made;
    }

private:
    using Key = std::tuple<std::string, std::uintmax_t, std::int64_t, int, int>;
    std::mutex m_mutex;
    std::map<Key, std::weak_ptr<PixelBuffer>> m_pictures;
};

PixelBufferRef imageFile(const std::string& path, int width, int height) {
    return SharedPictures::instance().picture(path, pixels(width), pixels(height));
}

Color fallbackGrey() {
    return Color::opaque(BackgroundImageComposer::kFallbackGrey, BackgroundImageComposer::kFallbackGrey,
                         BackgroundImageComposer::kFallbackGrey);
}

} // namespace

BackgroundImageComposer::AspectFill BackgroundImageComposer::aspectFill(double pictureWidth,
                                                                        double pictureHeight,
                                                                        double canvasWidth,
                                                                        double canvasHeight) {
    if (!(pictureWidth > 0) || !(pictureHeight > 0)) {
        return {};
    }
    const double scale = std::max(canvasWidth / pictureWidth, canvasHeight / pictureHeight);
    return {scale, {(pictureWidth * scale - canvasWidth) / 2, (pictureHeight * scale - canvasHeight) / 2}};
}

std::optional<std::string_view> BackgroundImageComposer::paintingResourceName(BackgroundStyle style) {
    switch (style) {
    case BackgroundStyle::paintingVarelHaystacks:
        return "VarelHaystacks";
    case BackgroundStyle::paintingVarelWaterloo:
        return "VarelWaterloo";
    case BackgroundStyle::paintingVarelLilyPond:
        return "VarelLilyPond";
    case BackgroundStyle::paintingVarelCliffWalk:
        return "VarelCliffWalk";
    case BackgroundStyle::paintingVarelWaterLilies:
        return "VarelWaterLilies";
    default:
        return std::nullopt;
    }
}

PixelBufferRef BackgroundImageComposer::backgroundImage(BackgroundStyle style,
                                                        const std::optional<std::string>& customImagePath,
                                                        const std::optional<CustomBackgroundItem>& customItem,
                                                        int width, int height) {
    switch (category(style).value_or(BackgroundStyleCategory::custom)) {
    case BackgroundStyleCategory::solid:
        return solid(colors(style).first, width, height);
    case BackgroundStyleCategory::gradient: {
        const auto [first, second] = colors(style);
        return linearGradient({0, 0},
                              {static_cast<double>(pixels(width)), static_cast<double>(pixels(height))},
                              first, second, width, height);
    }
    case BackgroundStyleCategory::painting: {
        if (auto picture = paintingImage(*paintingResourceName(style), width, height)) {
            return picture;
        }
        return solid(Color::opaque(0, 0, 0), width, height);
    }
    case BackgroundStyleCategory::custom:
        break;
    }
    if (style == BackgroundStyle::none) {
        return solid(Color::transparent(), width, height);
    }
    if (customItem) {
        return customItemImage(*customItem, width, height);
    }
    return customImage(customImagePath, width, height);
}

PixelBufferRef BackgroundImageComposer::customImage(const std::optional<std::string>& path, int width,
                                                    int height) {
    if (path && !path->empty()) {
        if (auto picture = imageFile(*path, width, height)) {
            return picture;
        }
    }
    return solid(fallbackGrey(), width, height);
}

PixelBufferRef BackgroundImageComposer::paintingImage(std::string_view name, int width, int height) {
    const auto path = appResourcePath("paintings", name, "jpg");
    if (!path) {
        return nullptr;
    }
    return imageFile(path->string(), width, height);
}

PixelBufferRef BackgroundImageComposer::customItemImage(const CustomBackgroundItem& item, int width,
                                                        int height) {
    if (const auto* image = std::get_if<CustomBackgroundItem::Image>(&item.kind)) {
        return customImage(image->path, width, height);
    }
    if (const auto* colour = std::get_if<CustomBackgroundItem::Solid>(&item.kind)) {
        return solid(customBackgroundColor(colour->hex), width, height);
    }
    const auto& gradient = std::get<CustomBackgroundItem::Gradient>(item.kind);
    const double w = pixels(width);
    const double h = pixels(height);
    const double m = std::hypot(w, h) / 2;
    // The same way round as the swatch the user picked it from (90° bottom to top).
    const Point d = customGradientDirection(gradient.angleDegrees);
    const Point p0{w / 2 - d.x * m, h / 2 - d.y * m};
    const Point p1{w / 2 + d.x * m, h / 2 + d.y * m};
    return linearGradient(p0, p1, customBackgroundColor(gradient.hex0), customBackgroundColor(gradient.hex1),
                          width, height);
}

GreyMask roundedRectMaskImage(const Rect& rect, double cornerRadius) {
    const Rect r = rect.standardized();
    const double w = r.width();
    const double h = r.height();
    GreyMask mask;
    mask.origin = r.origin;
    mask.size = {w, h};
    const double pw = std::ceil(w);
    const double ph = std::ceil(h);
    mask.pixelWidth = std::isfinite(pw) ? static_cast<int>(std::clamp(pw, 1.0, 32768.0)) : 1;
    mask.pixelHeight = std::isfinite(ph) ? static_cast<int>(std::clamp(ph, 1.0, 32768.0)) : 1;

    auto plainWhite = [&] {
        mask.stride = mask.pixelWidth;
        mask.pixels.assign(static_cast<size_t>(mask.pixelWidth) * static_cast<size_t>(mask.pixelHeight), 255);
        return mask;
    };
    const CairoSurfacePtr surfaceHandle(
        cairo_image_surface_create(CAIRO_FORMAT_A8, mask.pixelWidth, mask.pixelHeight));
    cairo_surface_t* surface = surfaceHandle.get();
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return plainWhite();
    }
    const CairoContextPtr crHandle(cairo_create(surface));
    cairo_t* cr = crHandle.get();
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (cornerRadius > 0) {
        // Half a pixel in from every side, so the anti-aliased edge stays inside the rectangle.
        const double x = 0.5;
        const double y = 0.5;
        const double iw = std::max(0.0, w - 1);
        const double ih = std::max(0.0, h - 1);
        const double radius = std::min(std::max(0.0, cornerRadius - 0.5), std::min(iw, ih) / 2);
        if (radius > 0) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + iw - radius, y + radius, radius, -std::numbers::pi / 2, 0);
            cairo_arc(cr, x + iw - radius, y + ih - radius, radius, 0, std::numbers::pi / 2);
            cairo_arc(cr, x + radius, y + ih - radius, radius, std::numbers::pi / 2, std::numbers::pi);
            cairo_arc(cr, x + radius, y + radius, radius, std::numbers::pi, 3 * std::numbers::pi / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, x, y, iw, ih);
        }
    } else {
        cairo_rectangle(cr, 0, 0, w, h);
    }
    cairo_fill(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_surface_flush(surface);
    if (!ok) {
        return plainWhite();
    }
    mask.stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    mask.pixels.assign(data, data + static_cast<size_t>(mask.stride) * static_cast<size_t>(mask.pixelHeight));
    return mask;
}

} // namespace qv
