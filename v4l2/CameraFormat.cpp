#include "v4l2/CameraFormat.h"

#include <algorithm>
#include <tuple>

namespace qv {

namespace {

constexpr double kRealTimeFrameRate = 24;

// Lower is better.
int sizeRank(int width, int height) {
    if (width == 1280 && height == 720) {
        return 0;
    }
    if (width == 1920 && height == 1080) {
        return 1;
    }
    const long long area = static_cast<long long>(width) * height;
    constexpr long long kFullHd = 1920LL * 1080;
    if (width <= 1920 && height <= 1080) {
        // Larger is better below full HD; the area fits in 21 bits, so ranks stay apart from the next band.
        return 2 + static_cast<int>(kFullHd - area);
    }
    return 2 + static_cast<int>(kFullHd) + static_cast<int>(std::min(area - kFullHd, 1LL << 30));
}

int formatRank(CameraPixelFormat format) {
    switch (format) {
    case CameraPixelFormat::MJPEG:
        return 0;
    case CameraPixelFormat::BGRA:
        return 1;
    case CameraPixelFormat::YUYV:
        return 2;
    }
    return 3;
}

auto key(const CameraFormatOption& o) {
    const bool realTime = o.maxFrameRate <= 0 || o.maxFrameRate >= kRealTimeFrameRate;
    return std::make_tuple(realTime ? 0 : 1, sizeRank(o.width, o.height), formatRank(o.pixelFormat),
                           -o.maxFrameRate);
}

} // namespace

std::string cameraPixelFormatName(CameraPixelFormat format) {
    switch (format) {
    case CameraPixelFormat::MJPEG:
        return "MJPEG";
    case CameraPixelFormat::YUYV:
        return "YUYV";
    case CameraPixelFormat::BGRA:
        return "BGRA";
    }
    return "unknown";
}

std::optional<CameraFormatOption> chooseCameraFormat(const std::vector<CameraFormatOption>& options) {
    std::optional<CameraFormatOption> best;
    for (const CameraFormatOption& option : options) {
        if (option.width <= 0 || option.height <= 0) {
            continue;
        }
        if (!best || key(option) < key(*best)) {
            best = option;
        }
    }
    return best;
}

} // namespace qv
