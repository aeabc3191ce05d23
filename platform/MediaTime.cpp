#include "platform/MediaTime.h"

#include <cmath>
#include <numeric>

namespace qv {

namespace {

// value * to / from, rounded half away from zero, without overflow for the magnitudes media uses.
int64_t rescale(int64_t value, int64_t from, int64_t to) {
    const __int128 product = static_cast<__int128>(value) * to;
    const __int128 half = from / 2;
    const __int128 rounded = product >= 0 ? (product + half) / from : (product - half) / from;
    return static_cast<int64_t>(rounded);
}

int32_t commonScale(MediaTime a, MediaTime b) {
    return std::max(a.timescale, b.timescale);
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t scale) {
    if (!std::isfinite(seconds) || scale <= 0) {
        return invalid();
    }
    return {static_cast<int64_t>(std::llround(seconds * scale)), scale};
}

double MediaTime::seconds() const {
    if (!isValid()) {
        return std::nan("");
    }
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertedTo(int32_t scale) const {
    if (!isValid() || scale <= 0) {
        return invalid();
    }
    if (scale == timescale) {
        return *this;
    }
    return {rescale(value, timescale, scale), scale};
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    const int32_t scale = commonScale(a, b);
    return {a.convertedTo(scale).value + b.convertedTo(scale).value, scale};
}

MediaTime operator-(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    const int32_t scale = commonScale(a, b);
    return {a.convertedTo(scale).value - b.convertedTo(scale).value, scale};
}

std::partial_ordering operator<=>(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return std::partial_ordering::unordered;
    }
    // Compare exactly by cross-multiplication.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left <=> right;
}

bool operator==(MediaTime a, MediaTime b) {
    return (a <=> b) == std::partial_ordering::equivalent;
}

} // namespace qv
