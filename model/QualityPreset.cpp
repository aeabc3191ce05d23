#include "model/QualityPreset.h"

#include <algorithm>

namespace qv {

std::string_view rawValue(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::auto_:
        return "Auto";
    case QualityPreset::p720:
        return "720p";
    case QualityPreset::p1080:
        return "1080p";
    case QualityPreset::p2k:
        return "2K";
    case QualityPreset::p4k:
        return "4K";
    }
    return "Auto";
}

std::optional<Size> maximumSize(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::auto_:
        return std::nullopt;
    case QualityPreset::p720:
        return Size{1280, 720};
    case QualityPreset::p1080:
        return Size{1920, 1080};
    case QualityPreset::p2k:
        return Size{2560, 1440};
    case QualityPreset::p4k:
        return Size{3840, 2160};
    }
    return std::nullopt;
}

Size boundedSize(QualityPreset preset, Size size) {
    const auto bound = maximumSize(preset);
    if (!bound || !(size.width > bound->width || size.height > bound->height)) {
        return size;
    }
    const double factor = std::min(bound->width / size.width, bound->height / size.height);
    return Size{size.width * factor, size.height * factor};
}

} // namespace qv
