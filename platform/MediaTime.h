#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace qv {

// A rational media time, value/timescale seconds, as media files and compositions count time.
// A timescale of 0 marks an invalid time. Arithmetic between times of different timescales converts to
// the finer of the two (rounding to nearest), which keeps results on the grid the caller chose.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t v, int32_t scale)
        : value(v)
        , timescale(scale) {}

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero(int32_t scale = 600) { return {0, scale}; }
    // Rounds to the nearest tick of `scale`; non-finite seconds give an invalid time.
    static MediaTime fromSeconds(double seconds, int32_t scale = 600);
    static MediaTime fromNanoseconds(int64_t nanoseconds) { return {nanoseconds, 1'000'000'000}; }

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const;
    // The same instant on another grid, rounded to nearest.
    MediaTime convertedTo(int32_t scale) const;

    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b);
    friend std::partial_ordering operator<=>(MediaTime a, MediaTime b);
};

} // namespace qv
