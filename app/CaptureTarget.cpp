#include "app/CaptureTarget.h"

#include <algorithm>
#include <cmath>

namespace qv {

Size captureOutputSize(QualityPreset quality, double width, double height) {
    double w = std::trunc(width);
    double h = std::trunc(height);
    const auto limit = maximumSize(quality);
    if (limit && (w > limit->width || h > limit->height)) {
        const double rw = limit->width / w;
        const double rh = limit->height / h;
        // The limiting side is set to its maximum exactly: w x (max / w) may come out a hair below it.
        if (rw <= rh) {
            w = limit->width;
            h = std::trunc(h * rw);
        } else {
            w = std::trunc(w * rh);
            h = limit->height;
        }
    }
    // Even sizes: H.264 4:2:0 refuses odd ones.
    auto even = [](double v) { return std::max(0.0, v - std::fmod(v, 2.0)); };
    return Size{even(w), even(h)};
}

std::optional<size_t> bestScreen(const Rect& rect, const std::vector<ShareableDisplay>& screens) {
    if (screens.empty()) {
        return std::nullopt;
    }
    size_t best = 0;
    double bestOverlap = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const auto overlap = screens[i].frame.intersection(rect);
        const double area = overlap && !overlap->isEmpty() ? overlap->width() * overlap->height() : 0;
        if (area > bestOverlap) {
            best = i;
            bestOverlap = area;
        }
    }
    return best;
}

std::optional<size_t> mainOrFirstScreen(const std::vector<ShareableDisplay>& screens) {
    if (screens.empty()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].isPrimary) {
            return i;
        }
    }
    return 0;
}

CaptureGeometry captureGeometry(RecordingMode mode, const std::optional<ShareableWindow>& window,
                                Size outputPixelSize, const std::vector<ShareableDisplay>& screens) {
    const auto main = mainOrFirstScreen(screens);
    const Rect fallback = main ? screens[*main].frame : Rect();
    CaptureGeometry geometry;
    geometry.mode = mode;
    geometry.outputPixelSize = outputPixelSize;
    geometry.cropRect = window ? window->frame : fallback;
    const auto best = bestScreen(geometry.cropRect, screens);
    geometry.displayFrame = best ? screens[*best].frame : fallback;
    return geometry;
}

StreamConfiguration baseStreamConfiguration(Size outputSize, FrameRate frameRate) {
    StreamConfiguration configuration;
    configuration.width = static_cast<int>(outputSize.width);
    configuration.height = static_cast<int>(outputSize.height);
    configuration.minimumFrameInterval = MediaTime(1, framesPerSecond(frameRate));
    configuration.showsCursor = false;
    return configuration;
}

Rect regionInDesktop(const PickedRegion& selection, const Rect& screenFrame) {
    return Rect(selection.rect.minX() + screenFrame.minX(), selection.rect.minY() + screenFrame.minY(),
                selection.rect.width(), selection.rect.height());
}

} // namespace qv
