#include "platform/AudioChunkTimestamper.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {

namespace {
constexpr int64_t kMs = 1'000'000;
}

// Each step hands a chunk of `frames` at 48 kHz with a capture estimate; `expected` is the time given.
TEST(AudioChunkTimestamper, FollowsTheSampleCountAndResynchronisesBeyond20ms) {
    struct Step {
        int64_t estimate; // ns
        int64_t frames;
        int64_t expected; // ns
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"first chunk at its estimate, jitter ignored",
         {{1000 * kMs, 480, 1000 * kMs}, {1013 * kMs, 480, 1010 * kMs}, {1015 * kMs, 480, 1020 * kMs}}},
        {"drift of exactly 20 ms is left alone", {{0, 480, 0}, {30 * kMs, 480, 10 * kMs}}},
        {"late estimate beyond 20 ms resyncs forward",
         {{0, 480, 0}, {31 * kMs, 480, 31 * kMs}, {41 * kMs, 480, 41 * kMs}}},
        {"early estimate beyond 20 ms resyncs backward but stays increasing",
         {{100 * kMs, 480, 100 * kMs}, {75 * kMs, 480, 100 * kMs + 1}, {112 * kMs, 480, 110 * kMs + 1}}},
    };
    for (const auto& c : cases) {
        AudioChunkTimestamper stamper(48000);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            const MediaTime t = stamper.timestamp(MediaTime::fromNanoseconds(s.estimate), s.frames);
            EXPECT_EQ(t.convertedTo(1'000'000'000).value, s.expected) << c.name << ", step " << i;
        }
    }
}

TEST(AudioChunkTimestamper, HolesKeepLaterSoundInPlaceAndResetStartsOver) {
    AudioChunkTimestamper stamper(48000);
    EXPECT_EQ(stamper.timestamp(MediaTime::fromNanoseconds(0), 480).value, 0);
    stamper.skip(960); // 20 ms lost
    EXPECT_EQ(stamper.timestamp(MediaTime::fromNanoseconds(30 * kMs), 480).value, 30 * kMs);
    stamper.reset();
    EXPECT_EQ(stamper.timestamp(MediaTime::fromNanoseconds(500 * kMs), 480).value, 500 * kMs);
    // A count that does not divide the rate evenly still lands on the right nanosecond.
    AudioChunkTimestamper odd(44100);
    odd.timestamp(MediaTime::fromNanoseconds(0), 441);
    EXPECT_EQ(odd.timestamp(MediaTime::fromNanoseconds(10 * kMs), 441).value, 10 * kMs);
    EXPECT_EQ(odd.timestamp(MediaTime::fromNanoseconds(20 * kMs), 1).value, 20 * kMs);
    EXPECT_EQ(odd.timestamp(MediaTime::fromNanoseconds(20 * kMs), 1).value, 20 * kMs + 22675);
}

} // namespace qv
