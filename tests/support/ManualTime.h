#pragma once

#include "capture/RecordingClock.h"

#include <atomic>

namespace qv::test {

// A host clock the test moves by hand (from any thread): a recording clock built on `source()` reads
// `seconds`.
struct ManualTime {
    std::atomic<double> seconds = 0;
    RecordingClock::TimeSource source() {
        return [this] { return MediaTime::fromSeconds(seconds.load(), 1'000'000'000); };
    }
};

} // namespace qv::test
