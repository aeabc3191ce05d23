#include "pulse/AudioChunkTimestamper.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {

namespace {
constexpr int64_t kMs = 1'000'000;
}

// Chunks of 10 ms at 48 kHz, each with a capture estimate (ms); `expected` are the times handed out (ns).
TEST(AudioChunkTimestamper, FollowsTheSampleCountAndResynchronisesOnLastingDrift) {
    struct Case {
        const char* name;
        std::vector<int64_t> estimates;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"first chunk at its estimate, jitter ignored",
         {1000, 1013, 1015, 1028},
         {1000 * kMs, 1010 * kMs, 1020 * kMs, 1030 * kMs}},
        {"one estimate far off moves nothing",
         {0, 10, 80, 30, 40, 50},
         {0, 10 * kMs, 20 * kMs, 30 * kMs, 40 * kMs, 50 * kMs}},
        {"drift of 20 ms is left alone", {0, 30, 40, 50, 60}, {0, 10 * kMs, 20 * kMs, 30 * kMs, 40 * kMs}},
        {"lasting drift beyond 20 ms: resynchronised at the third chunk",
         {0, 35, 45, 55, 65, 75},
         {0, 10 * kMs, 20 * kMs, 55 * kMs, 65 * kMs, 75 * kMs}},
        {"early drift steps back, but never to or before the last time",
         {100, 110, 60, 70, 80},
         {100 * kMs, 110 * kMs, 120 * kMs, 120 * kMs + 1, 130 * kMs + 1}},
    };
    for (const auto& c : cases) {
        AudioChunkTimestamper stamper(48000);
        for (size_t i = 0; i < c.estimates.size(); ++i) {
            const MediaTime t = stamper.timestamp(MediaTime::fromNanoseconds(c.estimates[i] * kMs), 480);
            EXPECT_EQ(t.convertedTo(1'000'000'000).value, c.expected[i]) << c.name << ", chunk " << i;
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
