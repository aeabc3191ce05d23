#pragma once

#include "platform/MediaTime.h"

#include <cstdint>

namespace qv {

// The host clock that stamps every captured frame and sample: CLOCK_MONOTONIC, which does not jump with
// wall-clock changes and keeps counting while the process sleeps in a poll. Thread-safe.
struct HostClock {
    static constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

    static int64_t nowNanoseconds();
    static double nowSeconds() { return static_cast<double>(nowNanoseconds()) / 1e9; }
    static MediaTime now() { return MediaTime::fromNanoseconds(nowNanoseconds()); }
};

} // namespace qv
