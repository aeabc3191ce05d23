#include "export/SessionAssetComposer.h"
#include "platform/HostClock.h"
#include "player/MediaPlayer.h"
#include "pulse/NullAudioOutput.h"

#include "tests/player/PlayerTestSupport.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// The player on the session fixture (320x180, 30 fps, 3 s, frame index drawn into every picture) with a
// silent output on the host clock.

namespace qv {

namespace {

using namespace std::chrono_literals;
constexpr double kFps = 30;

class PlayerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new test::TemporaryFolder("qv-player-media");
        test::makeSession(s_folder->path() / "session", "--seconds 3");
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::filesystem::path session() { return s_folder->path() / "session"; }

    static std::shared_ptr<const PlayerItem> plainItem() {
        return PlayerItem::plain(SessionAssetComposer(session()).makePreviewPlayerItem());
    }
    static std::shared_ptr<const PlayerItem> composedItem() {
        SessionAssetComposer composer(session());
        SessionBuildConfiguration configuration; // background "None": the screen fills the canvas
        configuration.cursorConfiguration.isVisible = false;
        auto edit = ClipTimelineEdit::identity(3.0);
        edit->zoomRangesAuthored = true; // no automatic zoom: the corner with the frame index stays in view
        return PlayerItem::composed(composer.buildAsset(edit, configuration));
    }

    static test::TemporaryFolder* s_folder;
};

test::TemporaryFolder* PlayerFixture::s_folder = nullptr;

// Waits for a seek's completion.
struct SeekResult {
    std::promise<bool> promise;
    std::future<bool> future = promise.get_future();
    MediaPlayer::SeekCompletion completion() {
        return [this](bool finished) { promise.set_value(finished); };
    }
    bool wait() {
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << "the seek never completed";
        return future.get();
    }
};

// Ticks at 1/60 s like the editor and checks every shown picture against the clock: the frame index in the
// picture is the frame due at the reported time, give or take one frame.
struct TickRun {
    int shown = 0;              // distinct pictures
    double firstMovingWall = 0; // host seconds and clock of the first tick after the clock started moving
    double firstMovingTime = -1;
    double lastWall = 0;
    double lastTime = 0;
};

TickRun checkTicks(MediaPlayer& player, double wallSeconds) {
    TickRun run;
    std::shared_ptr<PixelBuffer> last;
    const double startTime = player.currentTime();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
        const double wall = HostClock::nowSeconds();
        const double time = player.currentTime();
        if (run.firstMovingTime < 0 && time > startTime) {
            run.firstMovingWall = wall;
            run.firstMovingTime = time;
        }
        run.lastWall = wall;
        run.lastTime = time;
        const auto frame = player.frameAt(time);
        if (!frame || !frame->pixels) {
            continue;
        }
        const int64_t patch = test::framePatchIndex(*frame->pixels);
        const auto due = static_cast<int64_t>(std::floor(time * kFps + 1e-6));
        EXPECT_LE(std::llabs(patch - due), 1) << "time " << time << " shows frame " << patch;
        if (frame->pixels != last) {
            last = frame->pixels;
            ++run.shown;
        }
    }
    return run;
}

struct RateCase {
    const char* name;
    double rate;
    bool composed;
};

class PlayerRates : public PlayerFixture, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PlayerRates, EveryShownPictureIsTheFrameOfTheClock) {
    const RateCase c = GetParam();
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    player.replaceCurrentItem(c.composed ? composedItem() : plainItem());
    SeekResult seek;
    player.seek(0.2, seek.completion());
    ASSERT_TRUE(seek.wait());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.2);
    player.setRate(c.rate);
    const TickRun run = checkTicks(player, 1.0);
    ASSERT_GE(run.firstMovingTime, 0) << "the clock never moved";
    // The clock moves at the rate asked for (a silent output runs on the host clock, as far as the sound
    // made for it reaches: a machine that cannot make the sound in real time slows the clock, as the
    // AddressSanitizer build beside other tests did at rate 2). The rate is checked in the plain builds.
    const double slope = (run.lastTime - run.firstMovingTime) / (run.lastWall - run.firstMovingWall);
    if (test::kAddressSanitizer || test::kThreadSanitizer) {
        EXPECT_GT(slope, 0);
        return;
    }
    EXPECT_NEAR(slope, c.rate, 0.1 * c.rate);
    // At rate 1 nearly every frame is shown; at rate 2 the ticks (60 a second) still see most of them.
    const double played = run.lastTime - run.firstMovingTime;
    EXPECT_GE(run.shown, static_cast<int>(0.8 * played * kFps / std::max(1.0, c.rate / 2)) - 2);
}

INSTANTIATE_TEST_SUITE_P(, PlayerRates,
                         ::testing::Values(RateCase{"plainRate1", 1, false}, RateCase{"plainRate2", 2, false},
                                           RateCase{"composedRate1", 1, true}),
                         [](const auto& param) { return param.param.name; });

TEST_F(PlayerFixture, SeeksShowExactlyTheFrameAskedFor) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    player.replaceCurrentItem(plainItem());
    // Forward, backward, across key frames (one a second), the very start and the last frame.
    for (double target : {1.5, 0.4, 2.0 + 1.0 / 30, 0.0, 2.99, 1.0 - 1e-3}) {
        SeekResult seek;
        player.seek(target, seek.completion());
        ASSERT_TRUE(seek.wait()) << target;
        EXPECT_DOUBLE_EQ(player.currentTime(), target);
        const auto frame = player.frameAt(target);
        ASSERT_TRUE(frame && frame->pixels) << target;
        EXPECT_EQ(test::framePatchIndex(*frame->pixels),
                  static_cast<int64_t>(std::floor(target * kFps + 1e-6)))
            << target;
    }
    // Playing on after a seek keeps the pictures on the clock.
    SeekResult seek;
    player.seek(0.9, seek.completion());
    ASSERT_TRUE(seek.wait());
    player.play();
    EXPECT_GT(checkTicks(player, 0.6).lastTime, 1.2);
}

TEST_F(PlayerFixture, SeeksPastTheEndsAreClampedToTheItem) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    player.replaceCurrentItem(plainItem());
    for (auto [target, expected] : {std::pair{-3.0, 0.0}, {99.0, 3.0}}) {
        SeekResult seek;
        player.seek(target, seek.completion());
        ASSERT_TRUE(seek.wait());
        EXPECT_DOUBLE_EQ(player.currentTime(), expected);
        const auto frame = player.frameAt(expected);
        ASSERT_TRUE(frame && frame->pixels);
        EXPECT_EQ(test::framePatchIndex(*frame->pixels), expected > 0 ? 89 : 0);
    }
}

TEST_F(PlayerFixture, ALaterSeekInterruptsAnEarlierOne) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    player.replaceCurrentItem(plainItem());
    std::mutex lock;
    std::vector<std::pair<int, bool>> completions;
    std::condition_variable done;
    constexpr int kSeeks = 12;
    for (int i = 0; i < kSeeks; ++i) {
        player.seek(0.2 * i, [&, i](bool finished) {
            std::lock_guard guard(lock);
            completions.emplace_back(i, finished);
            done.notify_all();
        });
    }
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, 5s, [&] { return completions.size() == kSeeks; }));
    int interrupted = 0;
    for (auto [index, finished] : completions) {
        interrupted += finished ? 0 : 1;
        if (index == kSeeks - 1) {
            EXPECT_TRUE(finished);
        }
    }
    EXPECT_GE(interrupted, 1);
    // Replacing the item interrupts a running seek as well, and it never completes twice.
    SeekResult seek;
    player.seek(1.0, seek.completion());
    player.replaceCurrentItem(plainItem());
    const bool finished = seek.wait();
    (void)finished; // finished when its picture came before the new item, else interrupted
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
}

TEST_F(PlayerFixture, PlaybackEndsOnceAtTheClipsLength) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    const auto item = plainItem();
    player.replaceCurrentItem(item);
    std::promise<std::pair<double, double>> ended; // host seconds, player time
    std::atomic<int> ends{0};
    player.setEndHandler([&](const std::shared_ptr<const PlayerItem>& endedItem) {
        EXPECT_EQ(endedItem, item);
        if (ends.fetch_add(1) == 0) {
            ended.set_value({HostClock::nowSeconds(), player.currentTime()});
        }
    });
    SeekResult seek;
    player.seek(2.5, seek.completion());
    ASSERT_TRUE(seek.wait());
    player.play();
    // The clock starts once the first pictures are decoded, which a loaded machine can take a while to do:
    // the rest of the clip is timed from the first moment the clock is seen moving.
    double movingWall = 0;
    double movingTime = 2.5;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (movingTime <= 2.5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        movingWall = HostClock::nowSeconds();
        movingTime = player.currentTime();
    }
    ASSERT_GT(movingTime, 2.5) << "the clock never moved";
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    const auto [endWall, time] = result.get();
    EXPECT_NEAR(endWall - movingWall, 3.0 - movingTime, 0.1);
    EXPECT_DOUBLE_EQ(time, 3.0);
    EXPECT_EQ(player.rate(), 0.0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ends.load(), 1);
    // The last picture stays.
    const auto frame = player.frameAt(player.currentTime());
    ASSERT_TRUE(frame && frame->pixels);
    EXPECT_EQ(test::framePatchIndex(*frame->pixels), 89);
}

TEST_F(PlayerFixture, PausedPlayerStandsStill) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    player.replaceCurrentItem(plainItem());
    // The clock starts once the first pictures are decoded, which a loaded machine can take a while to do:
    // wait for it to pass a time rather than sleeping a fixed while.
    const auto playsPast = [&player](double time) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (player.currentTime() <= time && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return player.currentTime() > time;
    };
    player.play();
    ASSERT_TRUE(playsPast(0.15));
    player.pause();
    const double paused = player.currentTime();
    std::this_thread::sleep_for(200ms);
    EXPECT_DOUBLE_EQ(player.currentTime(), paused);
    player.play();
    EXPECT_TRUE(playsPast(paused + 0.1));
}

// An output that counts every frame written as heard, paused or not, as a sound server can for the frames
// it took before a cork took effect.
class EagerOutput : public AudioOutput {
public:
    size_t writableFrames() override { return m_written < kSampleRate ? 4800 : 0; }
    size_t write(const float*, size_t frames) override {
        m_written += static_cast<int64_t>(frames);
        return frames;
    }
    void flush() override { m_written = 0; }
    void setPaused(bool) override {}
    int64_t playedFrames() override { return m_written; }

private:
    std::atomic<int64_t> m_written{0};
};

TEST_F(PlayerFixture, SeeksWhilePausedStandStillWhateverTheOutputCounts) {
    auto output = std::make_unique<EagerOutput>();
    EagerOutput& eager = *output;
    MediaPlayer player(std::move(output));
    player.replaceCurrentItem(plainItem());
    for (const double target : {1.0, 2.0, 0.5}) {
        SeekResult seek;
        player.seek(target, seek.completion());
        ASSERT_TRUE(seek.wait());
        // The audio thread fills the output after the seek's run starts.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (eager.playedFrames() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(eager.playedFrames(), 0);
        EXPECT_DOUBLE_EQ(player.currentTime(), target);
    }
}

TEST_F(PlayerFixture, AnEmptyPlayerHasNoTimeAndRefusesSeeks) {
    MediaPlayer player(std::make_unique<NullAudioOutput>());
    SeekResult seek;
    player.seek(1.0, seek.completion());
    EXPECT_FALSE(seek.wait());
    player.play();
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_FALSE(player.frameAt(0).has_value());
}

// Play, seek and stop from several threads at once, then destroy the player mid-flight: run under
// ThreadSanitizer by the tsan preset.
TEST_F(PlayerFixture, PlaySeekStopLoop) {
    const auto item = plainItem();
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        auto player = std::make_unique<MediaPlayer>(std::make_unique<NullAudioOutput>());
        player->replaceCurrentItem(item);
        std::atomic<bool> stop{false};
        std::atomic<int> completions{0};
        std::thread puller([&] {
            while (!stop.load()) {
                const auto frame = player->frameAt(player->currentTime());
                if (frame && frame->pixels) {
                    (void)test::framePatchIndex(*frame->pixels);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        for (int i = 0; i < 20; ++i) {
            switch (random() % 4) {
            case 0:
                player->play();
                break;
            case 1:
                player->pause();
                break;
            case 2:
                player->seek(std::uniform_real_distribution<double>(0, 3.2)(random),
                             [&](bool) { completions.fetch_add(1); });
                break;
            default:
                player->setRate(2);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        }
        if (round % 2 == 0) {
            player->replaceCurrentItem(nullptr);
        }
        stop.store(true);
        puller.join();
        player.reset();
    }
}

} // namespace

} // namespace qv
