#include "export/ClipThumbnail.h"

#include "export/PictureFit.h"
#include "export/ThumbnailGenerator.h"
#include "media/MediaAsset.h"
#include "media/VideoTrackDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// The stored picture turned by the track's matrix (quarter turns and mirrors in practice), placed with
// its top-left corner at the origin. Each output pixel takes the stored pixel it comes from.
PixelBufferRef uprightPicture(const PixelBufferRef& stored, const TrackTransform& t) {
    if (t.isIdentity() || !stored) {
        return stored;
    }
    const double w = stored->width();
    const double h = stored->height();
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        double tx = 0, ty = 0;
        t.apply(x, y, tx, ty);
        minX = std::min(minX, tx);
        minY = std::min(minY, ty);
        maxX = std::max(maxX, tx);
        maxY = std::max(maxY, ty);
    }
    const int outW = static_cast<int>(std::lround(maxX - minX));
    const int outH = static_cast<int>(std::lround(maxY - minY));
    const double det = t.a * t.d - t.b * t.c;
    if (outW <= 0 || outH <= 0 || outW > 16384 || outH > 16384 || !(std::fabs(det) > 1e-9)) {
        return stored;
    }
    // Invert x' = a·x + c·y + tx, y' = b·x + d·y + ty.
    auto out = std::make_shared<PixelBuffer>(outW, outH);
    for (int oy = 0; oy < outH; ++oy) {
        uint8_t* dst = out->row(oy);
        for (int ox = 0; ox < outW; ++ox) {
            const double px = ox + 0.5 + minX - t.tx;
            const double py = oy + 0.5 + minY - t.ty;
            const double sx = (t.d * px - t.c * py) / det;
            const double sy = (-t.b * px + t.a * py) / det;
            const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, stored->width() - 1);
            const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, stored->height() - 1);
            std::copy_n(stored->row(iy) + static_cast<size_t>(ix) * 4, 4, dst + static_cast<size_t>(ox) * 4);
        }
    }
    return out;
}

} // namespace

PixelBufferRef letterboxedClipImage(const PixelBuffer& image, double width, double height) {
    if (!(width >= 1 && height >= 1 && width <= 16384 && height <= 16384)) {
        return nullptr;
    }
    return fitPicture(image, static_cast<int>(width), static_cast<int>(height), true);
}

std::optional<ThumbnailResult> makeClipThumbnail(const std::filesystem::path& file) {
    try {
        const auto asset = MediaAsset::openIfReadable(file);
        if (!asset) {
            return std::nullopt;
        }
        const auto track = asset->firstVideoTrack();
        if (!track) {
            return std::nullopt;
        }
        const double half = asset->durationSeconds() / 2;
        VideoTrackDecoder decoder(file, track->streamIndex);
        const auto decoded = decoder.frameAt(half > 0 ? half : 0);
        if (!decoded || !decoded->pixels) {
            return std::nullopt;
        }
        const auto upright = uprightPicture(decoded->pixels, track->preferredTransform);
        const auto image =
            letterboxedClipImage(*upright, ThumbnailGenerator::kWidth, ThumbnailGenerator::kHeight);
        if (!image) {
            return std::nullopt;
        }
        auto bytes = jpegData(*image, 0.85);
        if (!bytes) {
            return std::nullopt;
        }
        return ThumbnailResult{std::move(*bytes), image->width(), image->height()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qv
