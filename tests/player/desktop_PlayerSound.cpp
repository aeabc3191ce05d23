#include "export/SessionAssetComposer.h"
#include "platform/HostClock.h"
#include "platform/SerialQueue.h"
#include "player/MediaPlayer.h"
#include "pulse/AudioCaptureStream.h"
#include "pulse/PulseAudioOutput.h"

#include "tests/player/PlayerTestSupport.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

// The player's sound on the private desktop's null sink, recorded from its monitor: the session's system
// audio is a 1 kHz beep at 0.5 s, 1.5 s and 2.5 s (0.1 s each, silence between), its video the fixture
// with the frame index in every picture.

namespace qv {

namespace {

using namespace std::chrono_literals;
constexpr double kFps = 30;
constexpr double kFrame = 1 / kFps;

// What the sampler saw: host time, the player's time and the frame index of the picture shown then.
struct Sample {
    double host = 0;
    double time = 0;
    int64_t patch = -1;
};

// Sound heard on the sink's monitor, as (host time of the frame, left sample).
struct Heard {
    std::mutex lock;
    std::vector<std::pair<double, float>> frames;
};

// Host times where a beep begins: a sample above the threshold after at least 0.2 s below it.
std::vector<double> onsets(const std::vector<std::pair<double, float>>& frames) {
    std::vector<double> found;
    double lastLoud = -1e9;
    for (const auto& [host, value] : frames) {
        if (std::abs(value) > 0.1f) {
            if (host - lastLoud > 0.2) {
                found.push_back(host);
            }
            lastLoud = host;
        }
    }
    return found;
}

// The sampler's record at (or just before) a host time.
Sample sampleAt(const std::vector<Sample>& samples, double host) {
    Sample best;
    for (const auto& s : samples) {
        if (s.host <= host) {
            best = s;
        }
    }
    return best;
}

class PlayerSound : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::make_unique<test::TemporaryFolder>("qv-player-sound");
        test::makeSession(session(), "--seconds 3 --no-audio --no-webcam");
        test::runFfmpeg(
            "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)*between(mod(t\\,1)\\,0.5\\,0.6)':s=48000:d=3\" "
            "-ac 2 -c:a aac -b:a 192k \"" +
            (session() / "system-audio.m4a").string() + "\"");
    }
    std::filesystem::path session() const { return m_folder->path() / "session"; }

    std::unique_ptr<test::TemporaryFolder> m_folder;
};

TEST_F(PlayerSound, BeepsAreHeardWhereThePicturesAre) {
    Heard heard;
    SerialQueue captureQueue("com.pelmora.quorvane.test.player-monitor");
    AudioCaptureConfiguration configuration;
    configuration.device = AudioCaptureConfiguration::Device::DefaultSinkMonitor;
    AudioCaptureStream capture(configuration, &captureQueue, [&heard](AudioSampleBuffer&& chunk) {
        const auto* samples = reinterpret_cast<const float*>(chunk.bytes.data());
        const double start = chunk.presentationTime.seconds();
        std::lock_guard guard(heard.lock);
        for (int64_t i = 0; i < chunk.frameCount(); ++i) {
            heard.frames.emplace_back(start + static_cast<double>(i) / chunk.sampleRate,
                                      samples[i * chunk.channels]);
        }
    });
    capture.start();
    std::this_thread::sleep_for(300ms);

    MediaPlayer player(std::make_unique<PulseAudioOutput>());
    player.replaceCurrentItem(PlayerItem::plain(SessionAssetComposer(session()).makePreviewPlayerItem()));
    std::promise<void> ended;
    player.setEndHandler([&](const std::shared_ptr<const PlayerItem>&) { ended.set_value(); });

    std::mutex sampleLock;
    std::vector<Sample> samples;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            Sample s;
            s.host = HostClock::nowSeconds();
            s.time = player.currentTime();
            if (const auto frame = player.frameAt(s.time); frame && frame->pixels) {
                s.patch = test::framePatchIndex(*frame->pixels);
            }
            {
                std::lock_guard guard(sampleLock);
                samples.push_back(s);
            }
            std::this_thread::sleep_for(2ms);
        }
    });

    // The whole clip from the start, to its end.
    std::promise<bool> first;
    player.seek(0, [&](bool finished) { first.set_value(finished); });
    ASSERT_TRUE(first.get_future().get());
    const double playStarted = HostClock::nowSeconds();
    player.play();
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(6s), std::future_status::ready) << "playback never ended";
    const double endedAt = HostClock::nowSeconds();
    EXPECT_DOUBLE_EQ(player.currentTime(), 3.0);
    std::this_thread::sleep_for(400ms);

    // Then from 1.2 s: the beep of 1.5 s comes 0.3 s later.
    std::promise<bool> second;
    player.seek(1.2, [&](bool finished) { second.set_value(finished); });
    ASSERT_TRUE(second.get_future().get());
    const double secondStarted = HostClock::nowSeconds();
    player.play();
    std::this_thread::sleep_for(700ms);
    player.pause();
    std::this_thread::sleep_for(300ms);
    sampling.store(false);
    sampler.join();
    capture.stop();

    std::vector<std::pair<double, float>> frames;
    {
        std::lock_guard guard(heard.lock);
        frames = heard.frames;
    }
    const std::vector<double> beeps = onsets(frames);
    std::vector<double> firstRun, secondRun;
    for (double host : beeps) {
        (host < secondStarted ? firstRun : secondRun).push_back(host);
    }
    ASSERT_EQ(firstRun.size(), 3u) << "beeps heard while playing the whole clip";
    ASSERT_EQ(secondRun.size(), 1u) << "beeps heard after the seek";
    // Playing from 0 at rate 1: the beeps are a second apart and the end comes 3 s after the start. On a
    // loaded machine the output may run dry for a moment (the server or our sound thread starved): the
    // beep after it comes late by that much, never early, and the end later by all of it.
    const double dry[] = {0, firstRun[1] - firstRun[0] - 1.0, firstRun[2] - firstRun[1] - 1.0};
    for (const double late : dry) {
        EXPECT_GT(late, -kFrame) << "a beep came early: the sound skipped";
    }
    EXPECT_NEAR(endedAt - playStarted, 3.0, 0.15);

    struct Expected {
        double host;
        double beepTime;
        double dryBefore;
    };
    const Expected expected[] = {{firstRun[0], 0.5, dry[0]},
                                 {firstRun[1], 1.5, dry[1]},
                                 {firstRun[2], 2.5, dry[2]},
                                 {secondRun[0], 1.5, 0}};
    for (const auto& [host, beepTime, dryBefore] : expected) {
        const Sample seen = sampleAt(samples, host);
        std::cout << "beep at " << beepTime << " s heard at player time " << seen.time << " (frame "
                  << seen.patch << "), " << dryBefore << " s late\n";
        // The clock says the beep's time when it is heard, and the picture shown is the beep's frame: sound
        // and picture are at most one frame apart. The clock follows the frames the server reports as
        // heard, so right after the output ran dry it may still lead by what the report of the underrun
        // had not yet told this (starved) process, at most the time it was dry; by the next beep it
        // stands with the sound again.
        const double lead = std::max(0.0, dryBefore);
        EXPECT_GE(seen.time - beepTime, -kFrame) << "beep at " << beepTime;
        EXPECT_LE(seen.time - beepTime, kFrame + lead) << "beep at " << beepTime;
        const int64_t framesAhead = seen.patch - static_cast<int64_t>(std::floor(beepTime * kFps));
        EXPECT_TRUE(framesAhead >= -1 && framesAhead <= 1 + static_cast<int64_t>(std::ceil(lead * kFps)))
            << "beep at " << beepTime << " heard while frame " << seen.patch << " was shown";
    }
}

// Play, seek, pause and destroy against the sound server from two threads: run under ThreadSanitizer by
// the tsan-audio preset (the output's calls meet the shared PulseAudio thread).
TEST_F(PlayerSound, PlaySeekStopLoopOnTheSoundServer) {
    const auto item = PlayerItem::plain(SessionAssetComposer(session()).makePreviewPlayerItem());
    for (int round = 0; round < 4; ++round) {
        auto player = std::make_unique<MediaPlayer>(std::make_unique<PulseAudioOutput>());
        player->replaceCurrentItem(item);
        std::atomic<bool> stop{false};
        std::thread puller([&] {
            while (!stop.load()) {
                (void)player->frameAt(player->currentTime());
                std::this_thread::sleep_for(3ms);
            }
        });
        player->play();
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(40ms);
            player->seek(0.35 * i, [](bool) {});
            if (i % 3 == 2) {
                player->pause();
            } else {
                player->setRate(i % 2 ? 2.0 : 1.0);
            }
        }
        stop.store(true);
        puller.join();
        player.reset();
    }
}

} // namespace

} // namespace qv
