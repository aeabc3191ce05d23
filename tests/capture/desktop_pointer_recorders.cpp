#include "capture/CursorRecorder.h"
#include "capture/InputRecorder.h"
#include "capture/RecordingClock.h"
#include "model/JsonFileWriter.h"
#include "model/RecordedCursorShape.h"
#include "platform/AccessibilityConsent.h"

#include "tests/support/PointerDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::movePointerWithMotion;
using test::waitUntil;
using test::xdotool;

class PointerRecordersDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qv-pointer-desktop-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        test::movePointer(50, 50);
    }
    void TearDown() override {
        AccessibilityConsent::setGranted(false);
        fs::remove_all(m_folder);
    }

    std::shared_ptr<CursorRecorder> startCursorRecorder(Rect crop) {
        auto recorder = std::make_shared<CursorRecorder>();
        CaptureGeometry geometry;
        geometry.displayFrame = Rect(0, 0, 1920, 1080);
        geometry.cropRect = crop;
        geometry.outputPixelSize = Size{crop.width(), crop.height()};
        recorder->setCurrentGeometry(geometry);
        recorder->prepare(m_folder, m_clock);
        m_clock->start();
        recorder->start();
        return recorder;
    }

    test::X11TestWindow m_cover{test::X11TestWindow::cover()}; // clicks never reach the bare desktop
    fs::path m_folder;
    std::shared_ptr<RecordingClock> m_clock = std::make_shared<RecordingClock>();
};

TEST_F(PointerRecordersDesktop, CursorSamplesFollowTheTapWithCornersExact) {
    AccessibilityConsent::setGranted(true);
    auto recorder = startCursorRecorder(Rect(100, 200, 800, 400));
    ASSERT_TRUE(recorder->isFollowingEventTap());

    movePointerWithMotion(100, 200); // top-left corner
    movePointerWithMotion(900, 600); // bottom-right corner
    movePointerWithMotion(950, 100); // outside
    ASSERT_TRUE(waitUntil([&] { return recorder->entries().size() >= 3; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder->entries().size(), 3u) << "nothing while the pointer rests";

    m_clock->pause();
    movePointerWithMotion(500, 400);
    xdotool("click 1");
    std::this_thread::sleep_for(300ms);
    const double pausedAt = m_clock->elapsedSeconds();
    m_clock->resumeNow();
    xdotool("click 3"); // press and release: two samples
    ASSERT_TRUE(waitUntil([&] { return recorder->entries().size() >= 5; }));
    recorder->stop();

    const auto samples = decodeRecordedCursorSamples(readJsonFile(m_folder / "cursor.json"));
    ASSERT_EQ(samples.size(), 5u) << "nothing was recorded during the pause";
    EXPECT_EQ(samples[0].x, 0.0);
    EXPECT_EQ(samples[0].y, 0.0);
    EXPECT_TRUE(samples[0].isInsideTarget);
    EXPECT_EQ(samples[1].x, 1.0);
    EXPECT_EQ(samples[1].y, 1.0);
    EXPECT_TRUE(samples[1].isInsideTarget);
    EXPECT_FALSE(samples[2].isInsideTarget);
    EXPECT_EQ(samples[3].x, 0.5) << "the click where the paused move left the pointer";
    EXPECT_GE(samples[3].t, pausedAt);
    EXPECT_LT(samples[3].t, pausedAt + 5.0);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_LE(samples[i - 1].t, samples[i].t);
    }

    // Every sample names the cursor showing, and every name has its line and image.
    std::set<std::string> described;
    std::ifstream lines(m_folder / "cursors.json");
    for (std::string line; std::getline(lines, line);) {
        const auto shape = RecordedCursorShape::fromJson(json::parse(line));
        described.insert(shape.id);
        EXPECT_TRUE(fs::exists(m_folder / "cursors" / (shape.id + ".png")));
    }
    for (const auto& sample : samples) {
        ASSERT_TRUE(sample.cursorId.has_value());
        EXPECT_TRUE(described.count(*sample.cursorId)) << *sample.cursorId;
    }
}

TEST_F(PointerRecordersDesktop, WithoutConsentTheCursorIsPolledAt120Hz) {
    auto recorder = startCursorRecorder(Rect(0, 0, 1920, 1080));
    ASSERT_FALSE(recorder->isFollowingEventTap());
    std::this_thread::sleep_for(1500ms);
    recorder->stop();
    const auto samples = recorder->entries();
    ASSERT_GE(samples.size(), 10u);
    // Polled on a 120 Hz grid: most samples a 120th of a second apart (a loaded machine skips late
    // ones), never more of them than the grid holds.
    const double span = samples.back().t - samples.front().t;
    EXPECT_LE(static_cast<double>(samples.size() - 1), span * 120.0 + 1)
        << samples.size() << " in " << span << " s";
    std::vector<double> gaps;
    for (size_t i = 1; i < samples.size(); ++i) {
        gaps.push_back(samples[i].t - samples[i - 1].t);
    }
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 1.0 / 120, 0.1 / 120) << "the median spacing";
    for (const auto& sample : samples) {
        EXPECT_NEAR(sample.x, 50.0 / 1920.0, 1e-12) << "the resting pointer, sampled all the same";
    }
}

TEST_F(PointerRecordersDesktop, InputRecordsRealClicksKeysAndWheel) {
    InputRecorder recorder;
    recorder.prepare(m_folder, m_clock);
    m_clock->start();
    recorder.start();
    ASSERT_TRUE(recorder.isMonitoring());

    test::movePointer(200, 300);
    for (const char* button : {"1", "3", "2", "8", "9", "4", "5"}) {
        xdotool(std::string("click ") + button);
    }
    xdotool("key a");
    ASSERT_TRUE(waitUntil([&] { return recorder.entries().size() >= 8; }));
    m_clock->pause();
    xdotool("click 1");
    xdotool("key a");
    std::this_thread::sleep_for(300ms);
    m_clock->resumeNow();
    recorder.stop();

    const Json entries = readJsonFile(m_folder / "input.json");
    ASSERT_EQ(entries.size(), 8u) << entries.dump();
    const char* types[] = {"leftDown", "leftUp", "rightDown", "rightUp",
                           "scroll",   "scroll", "keyDown",   "keyUp"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(entries[i]["type"], types[i]) << i;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i]["x"], 200.0);
        EXPECT_EQ(entries[i]["y"], 1080.0 - 300.0) << "counted up from the bottom of the screen";
    }
    EXPECT_EQ(entries[4]["dy"], 1.0);
    EXPECT_EQ(entries[5]["dy"], -1.0);
    EXPECT_FALSE(entries[6].contains("x"));
    EXPECT_EQ(entries[6]["keyCode"], entries[7]["keyCode"]);
}

TEST_F(PointerRecordersDesktop, InputLeavesOutOurOwnWindows) {
    test::X11TestWindow::Options options;
    options.x = 300;
    options.claimThisProcess = true;
    test::X11TestWindow ours(options);
    InputRecorder recorder;
    recorder.prepare(m_folder, m_clock);
    m_clock->start();
    recorder.start();
    const auto [x, y] = ours.centre();
    test::movePointer(x, y);
    xdotool("click 1");
    test::movePointer(1500, 900);
    xdotool("click 1");
    ASSERT_TRUE(waitUntil([&] { return recorder.entries().size() >= 2; }));
    std::this_thread::sleep_for(200ms);
    recorder.stop();
    const Json entries = readJsonFile(m_folder / "input.json");
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries[0]["x"], 1500.0);
}

} // namespace
} // namespace qv
