#include "media/SyntheticAudioSource.h"
#include "media/SyntheticScreenSource.h"
#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The synthetic devices run in real time on the host clock, as the devices they stand in for do.

namespace qv {

namespace {
using namespace std::chrono_literals;
using testing::HasSubstr;
} // namespace

TEST(SyntheticScreen, DeliversCompleteFramesAtItsRateStampedOnTheHostClock) {
    SerialQueue queue("com.pelmora.quorvane.test.screen");
    SyntheticScreenSource screen(SyntheticScreenSource::testPatternGraph(320, 180, 30));
    EXPECT_EQ(screen.width(), 320);
    EXPECT_EQ(screen.height(), 180);
    std::mutex lock;
    std::vector<CapturedFrame> frames;
    screen.addScreenOutput(
        [&](const CapturedFrame& frame) {
            std::lock_guard guard(lock);
            frames.push_back(frame);
        },
        queue);
    EXPECT_THROW(screen.addMicrophoneOutput([](const AudioSampleBuffer&) {}, queue), PlatformError);
    const MediaTime started = HostClock::now();
    screen.startCapture();
    // Ten frames, however long a loaded machine takes to hand them out.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto count = [&] {
        std::lock_guard guard(lock);
        return frames.size();
    };
    while (count() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    screen.stopCapture();
    const MediaTime stopped = HostClock::now();

    std::lock_guard guard(lock);
    ASSERT_GE(frames.size(), 10u);
    for (const CapturedFrame& frame : frames) {
        EXPECT_EQ(frame.status, FrameStatus::complete);
        ASSERT_TRUE(frame.imageBuffer);
        EXPECT_EQ(frame.imageBuffer->width(), 320);
        EXPECT_TRUE(started < frame.presentationTime && frame.presentationTime < stopped);
    }
    // At its rate: a loaded machine may hand frames out late, never faster than 30 a second.
    const double span = (frames.back().presentationTime - frames.front().presentationTime).seconds();
    EXPECT_GE(span, (static_cast<double>(frames.size()) - 1) / 30 * 0.9);
    // The pattern moves: the first and the last frame differ.
    EXPECT_NE(std::memcmp(frames.front().imageBuffer->row(90), frames.back().imageBuffer->row(90), 320 * 4),
              0);
}

TEST(SyntheticSound, DeliversContiguousTenMillisecondChunksInRealTime) {
    SyntheticAudioSource sound;
    std::mutex lock;
    std::vector<AudioSampleBuffer> chunks;
    const MediaTime started = HostClock::now();
    sound.start([&](AudioSampleBuffer buffer) {
        std::lock_guard guard(lock);
        chunks.push_back(std::move(buffer));
    });
    // Half a second of sound, however long a loaded machine takes to hand it out.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto count = [&] {
        std::lock_guard guard(lock);
        return chunks.size();
    };
    while (count() < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    sound.stop();
    const MediaTime stopped = HostClock::now();

    std::lock_guard guard(lock);
    ASSERT_GE(chunks.size(), 50u);
    // No more chunks than the time that passed holds.
    EXPECT_LE(static_cast<double>(chunks.size()), (stopped - started).seconds() / 0.01);
    EXPECT_TRUE(started <= chunks.front().presentationTime);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].sampleRate, 48000);
        EXPECT_EQ(chunks[i].channels, 2);
        EXPECT_EQ(chunks[i].frameCount(), 480);
        // Handed out once its last sample is due: never ahead of the host clock.
        EXPECT_TRUE(chunks[i].presentationTime + MediaTime(1, 100) <= stopped);
        if (i > 0) {
            EXPECT_NEAR((chunks[i].presentationTime - chunks[i - 1].presentationTime).seconds(), 0.01, 1e-6);
        }
    }
}

TEST(SyntheticSound, RefusesAGraphThatIsNoSoundSource) {
    try {
        SyntheticAudioSource("testsrc2");
        ADD_FAILURE() << "a picture source made a sound source";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr("is not a sound source FFmpeg can build"));
    }
}

} // namespace qv
