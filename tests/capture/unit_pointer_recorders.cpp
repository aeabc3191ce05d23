#include "capture/CursorRecorder.h"
#include "capture/InputRecorder.h"
#include "capture/RecordingClock.h"
#include "model/JsonFileWriter.h"
#include "model/RecordedCursorSample.h"
#include "tests/support/TemporaryFolder.h"
#include "x11/X11InputTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A recording clock on a hand-moved host time.
struct FakeTime {
    std::shared_ptr<std::atomic<int64_t>> nanoseconds = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
    std::shared_ptr<RecordingClock> clock() const {
        auto source = nanoseconds;
        return std::make_shared<RecordingClock>(
            [source] { return MediaTime::fromNanoseconds(source->load()); });
    }
    void advance(double seconds) const { *nanoseconds += static_cast<int64_t>(seconds * 1e9); }
};

class PointerRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qv-pointer-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

CaptureGeometry geometryWithCrop(Rect crop) {
    CaptureGeometry geometry;
    geometry.displayFrame = Rect(0, 0, 1920, 1080);
    geometry.cropRect = crop;
    geometry.outputPixelSize = Size{crop.width(), crop.height()};
    return geometry;
}

CursorEventTap::Event eventAt(double x, double y) {
    CursorEventTap::Event event;
    event.location = Point{x, y};
    return event;
}

TEST(CursorRecorderSample, NormalisesToTheCropRectangle) {
    struct Case {
        Point p;
        Rect crop;
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {{100, 50}, Rect(100, 50, 400, 200), 0, 0, true},  // top-left corner
        {{500, 250}, Rect(100, 50, 400, 200), 1, 1, true}, // bottom-right corner: still inside
        {{300, 150}, Rect(100, 50, 400, 200), 0.5, 0.5, true},
        {{99, 150}, Rect(100, 50, 400, 200), -0.0025, 0.5, false}, // just left of it
        {{300, 251}, Rect(100, 50, 400, 200), 0.5, 1.005, false},  // just below it
        {{500, 250}, Rect(500, 250, -400, -200), 1, 1, true},      // stored from the opposite corner
        {{7, 9}, Rect(100, 50, 0, 200), 0.5, 0.5, true},           // empty: the middle, inside
        {{7, 9}, Rect(100, 50, 400, 0), 0.5, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        const RecordedCursorSample sample = CursorRecorder::sampleAt(c.p, c.crop, 2.5);
        EXPECT_DOUBLE_EQ(sample.x, c.x);
        EXPECT_DOUBLE_EQ(sample.y, c.y);
        EXPECT_EQ(sample.isInsideTarget, c.inside);
        EXPECT_EQ(sample.t, 2.5);
        EXPECT_FALSE(sample.cursorId.has_value());
    }
}

TEST_F(PointerRecorderTest, CursorSamplesFollowTheClockAndSkipPauses) {
    FakeTime time;
    auto clock = time.clock();
    CursorRecorder recorder;
    recorder.setCurrentGeometry(geometryWithCrop(Rect(0, 0, 100, 100)));
    recorder.prepare(m_folder, clock);
    clock->start();
    time.advance(1.0);
    recorder.recordSample(eventAt(10, 20));
    clock->pause();
    time.advance(5.0);
    recorder.recordSample(eventAt(30, 30)); // paused: dropped
    clock->resumeNow();
    time.advance(0.5);
    recorder.recordSample(eventAt(150, -10));
    recorder.stop();

    const auto samples = decodeRecordedCursorSamples(readJsonFile(m_folder / "cursor.json"));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], (RecordedCursorSample{1.0, 0.1, 0.2, true, std::nullopt}));
    EXPECT_DOUBLE_EQ(samples[1].t, 1.5) << "continues from the paused value";
    EXPECT_DOUBLE_EQ(samples[1].x, 1.5);
    EXPECT_DOUBLE_EQ(samples[1].y, -0.1);
    EXPECT_FALSE(samples[1].isInsideTarget);

    // Pretty-printed with sorted keys.
    const std::string text = test::readTextFile(m_folder / "cursor.json");
    EXPECT_NE(text.find("\n    \"isInsideTarget\": true,\n    \"t\": 1.0,"), std::string::npos) << text;
}

TEST_F(PointerRecorderTest, CursorFilesWithoutSamples) {
    FakeTime time;
    {
        CursorRecorder noGeometry;
        noGeometry.prepare(m_folder, time.clock());
        noGeometry.recordSample(eventAt(1, 1));
        noGeometry.stop(); // prepared, never started: an empty array
        EXPECT_EQ(readJsonFile(m_folder / "cursor.json"), Json::array());
    }
    fs::remove(m_folder / "cursor.json");
    CursorRecorder unprepared;
    unprepared.setCurrentGeometry(geometryWithCrop(Rect(0, 0, 10, 10)));
    unprepared.start(); // never prepared: nothing starts
    unprepared.recordSample(eventAt(1, 1));
    unprepared.stop();
    EXPECT_FALSE(fs::exists(m_folder / "cursor.json"));
    EXPECT_TRUE(unprepared.entries().empty());
}

TEST_F(PointerRecorderTest, PrepareEmptiesTheSamples) {
    FakeTime time;
    CursorRecorder recorder;
    recorder.setCurrentGeometry(geometryWithCrop(Rect(0, 0, 10, 10)));
    recorder.prepare(m_folder, time.clock());
    recorder.recordSample(eventAt(1, 1));
    EXPECT_EQ(recorder.entries().size(), 1u);
    recorder.prepare(m_folder, time.clock());
    EXPECT_TRUE(recorder.entries().empty());
}

X11InputEvent xInput(X11InputEvent::Kind kind, uint8_t button = 0, uint8_t keycode = 0) {
    X11InputEvent input;
    input.kind = kind;
    input.button = button;
    input.keycode = keycode;
    input.position = Point{200, 300};
    input.rootSize = Size{1920, 1080};
    return input;
}

TEST(InputRecorderEvents, ReadXInputAsMonitoredEvents) {
    using Kind = X11InputEvent::Kind;
    struct Case {
        X11InputEvent input;
        std::optional<uint32_t> type;
        double dx = 0, dy = 0;
    };
    X11InputEvent own = xInput(Kind::buttonPress, 1);
    own.inOwnWindow = true;
    const Case cases[] = {
        {xInput(Kind::buttonPress, 1), 1u},
        {xInput(Kind::buttonRelease, 1), 2u},
        {xInput(Kind::buttonPress, 3), 3u},
        {xInput(Kind::buttonRelease, 3), 4u},
        {xInput(Kind::keyPress, 0, 38), 10u},
        {xInput(Kind::keyRelease, 0, 38), 11u},
        {xInput(Kind::buttonPress, 4), 22u, 0, 1},
        {xInput(Kind::buttonPress, 5), 22u, 0, -1},
        {xInput(Kind::buttonPress, 6), 22u, 1, 0},
        {xInput(Kind::buttonPress, 7), 22u, -1, 0},
        {xInput(Kind::buttonRelease, 4), std::nullopt},
        {xInput(Kind::buttonPress, 2), 25u}, // read, but not recorded
        {xInput(Kind::motion), std::nullopt},
        {own, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.input.kind) << " " << int(c.input.button));
        const auto event = InputRecorder::monitoredEventFrom(c.input);
        ASSERT_EQ(event.has_value(), c.type.has_value());
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->type, *c.type);
        EXPECT_EQ(event->locationInWindow, (Point{200, 780})) << "y counted up from the bottom";
        EXPECT_EQ(event->scrollingDeltaX, c.dx);
        EXPECT_EQ(event->scrollingDeltaY, c.dy);
        EXPECT_EQ(event->keyCode, c.input.keycode);
    }
}

TEST_F(PointerRecorderTest, InputEntriesByTypeAndNothingWhilePaused) {
    FakeTime time;
    auto clock = time.clock();
    InputRecorder recorder;
    recorder.prepare(m_folder, clock);
    clock->start();
    time.advance(0.25);
    const auto record = [&](X11InputEvent input) {
        if (auto event = InputRecorder::monitoredEventFrom(input)) {
            recorder.record(*event);
        }
    };
    using Kind = X11InputEvent::Kind;
    record(xInput(Kind::buttonPress, 1));
    record(xInput(Kind::buttonRelease, 1));
    record(xInput(Kind::buttonPress, 2)); // middle: nothing
    record(xInput(Kind::keyPress, 0, 38));
    record(xInput(Kind::buttonPress, 5));
    clock->pause();
    time.advance(3);
    record(xInput(Kind::buttonPress, 3)); // paused: nothing
    clock->resumeNow();
    time.advance(0.25);
    record(xInput(Kind::buttonPress, 3));
    recorder.stop();

    const std::string text = test::readTextFile(m_folder / "input.json");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    const Json expected = json::parse(R"([
        {"t": 0.25, "type": "leftDown", "x": 200, "y": 780},
        {"t": 0.25, "type": "leftUp", "x": 200, "y": 780},
        {"t": 0.25, "type": "keyDown", "keyCode": 38},
        {"t": 0.25, "type": "scroll", "dx": 0, "dy": -1},
        {"t": 0.5, "type": "rightDown", "x": 200, "y": 780}
    ])");
    EXPECT_EQ(json::parse(text), expected);
}

TEST_F(PointerRecorderTest, InputFilesWithoutEvents) {
    FakeTime time;
    {
        InputRecorder recorder;
        recorder.prepare(m_folder, time.clock());
        recorder.stop(); // never started: an empty array
        EXPECT_EQ(test::readTextFile(m_folder / "input.json"), "[]");
    }
    fs::remove(m_folder / "input.json");
    InputRecorder unprepared;
    InputRecorder::MonitoredEvent click;
    click.type = 1;
    unprepared.record(click); // no clock: nothing
    unprepared.stop();
    EXPECT_FALSE(fs::exists(m_folder / "input.json"));
}

} // namespace
} // namespace qv
