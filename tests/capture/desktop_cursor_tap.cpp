#include "capture/CursorAppearanceSampler.h"
#include "capture/CursorEventTap.h"
#include "model/Json.h"
#include "model/RecordedCursorShape.h"
#include "platform/AccessibilityConsent.h"

#include "tests/support/PointerDriver.h"

#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;
using test::xdotool;
using Type = CursorEventTap::EventType;

// Collects a stream on a thread of its own, as the cursor recorder does.
class Consumer {
public:
    explicit Consumer(std::shared_ptr<EventStream<CursorEventTap::Event>> stream)
        : m_stream(std::move(stream))
        , m_thread([this] {
            while (auto event = m_stream->next()) {
                std::lock_guard guard(m_lock);
                m_events.push_back(*event);
            }
            m_ended = true;
        }) {}
    ~Consumer() {
        m_stream->cancel();
        m_thread.join();
    }
    std::vector<CursorEventTap::Event> events() const {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    bool ended() const { return m_ended.load(); }

private:
    std::shared_ptr<EventStream<CursorEventTap::Event>> m_stream;
    mutable std::mutex m_lock;
    std::vector<CursorEventTap::Event> m_events;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

class CursorEventTapDesktop : public ::testing::Test {
protected:
    void SetUp() override { AccessibilityConsent::setGranted(true); }
    void TearDown() override { AccessibilityConsent::setGranted(false); }
    test::X11TestWindow m_cover{test::X11TestWindow::cover()}; // clicks never reach the bare desktop
};

TEST_F(CursorEventTapDesktop, ReportsRealButtonsWheelAndMotion) {
    test::movePointer(640, 360);
    CursorEventTap tap;
    Consumer early(tap.events()); // opened before start: receives what follows the start
    tap.start(CursorEventTap::cursorEventMask());
    tap.start(CursorEventTap::cursorEventMask()); // running: no second tap
    Consumer consumer(tap.events());

    struct Case {
        int xButton;
        Type down;
        std::optional<Type> up;
        std::optional<uint32_t> button;
    };
    const Case cases[] = {
        {1, Type::leftMouseDown, Type::leftMouseUp, 0},
        {3, Type::rightMouseDown, Type::rightMouseUp, 1},
        {2, Type::otherMouseDown, Type::otherMouseUp, 2},
        {8, Type::otherMouseDown, Type::otherMouseUp, 3},
        {9, Type::otherMouseDown, Type::otherMouseUp, 4},
        {4, Type::scrollWheel, std::nullopt, std::nullopt},
        {5, Type::scrollWheel, std::nullopt, std::nullopt},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        xdotool("click " + std::to_string(c.xButton));
        expected += c.up ? 2 : 1;
    }
    ASSERT_TRUE(waitUntil([&] { return consumer.events().size() >= expected; }));
    const auto events = consumer.events();
    ASSERT_EQ(events.size(), expected);
    std::size_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xButton);
        EXPECT_EQ(events[i].type, c.down);
        EXPECT_EQ(events[i].button, c.button);
        EXPECT_EQ(events[i].location, (Point{640, 360}));
        ++i;
        if (c.up) {
            EXPECT_EQ(events[i].type, *c.up);
            EXPECT_EQ(events[i].button, c.button);
            ++i;
        }
    }

    xdotool("mousemove_relative --sync 4 0");
    xdotool("mousedown 3");
    xdotool("mousemove_relative --sync 0 6");
    xdotool("mouseup 3");
    ASSERT_TRUE(waitUntil([&] { return consumer.events().size() >= expected + 4; }));
    const auto tail = consumer.events();
    EXPECT_EQ(tail[expected].type, Type::mouseMoved);
    EXPECT_EQ(tail[expected].location, (Point{644, 360}));
    EXPECT_FALSE(tail[expected].button.has_value());
    EXPECT_EQ(tail[expected + 1].type, Type::rightMouseDown);
    EXPECT_EQ(tail[expected + 2].type, Type::rightMouseDragged);
    EXPECT_EQ(tail[expected + 2].button, 1u);
    EXPECT_EQ(tail[expected + 2].location, (Point{644, 366}));
    EXPECT_EQ(tail[expected + 3].type, Type::rightMouseUp);

    tap.stop();
    EXPECT_TRUE(waitUntil([&] { return consumer.ended() && early.ended(); })) << "stop finishes every stream";
    EXPECT_EQ(early.events().size(), consumer.events().size());
}

TEST_F(CursorEventTapDesktop, NothingAtRestAndNothingWithoutAStream) {
    CursorEventTap tap;
    tap.start(CursorEventTap::cursorEventMask());
    xdotool("click 1"); // nobody listens: dropped
    Consumer consumer(tap.events());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(consumer.events().empty());
    tap.stop();
}

std::pair<int, int> pngSize(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        return {0, 0};
    }
    png_image_free(&image);
    return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

TEST(CursorAppearanceSamplerDesktop, AnIBeamWindowYieldsTheIBeamShapeAndItsImage) {
    const fs::path folder = fs::temp_directory_path() / ("qv-sampler-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    test::X11TestWindow::Options options;
    options.x = 500;
    options.y = 400;
    options.cursorGlyph = 152; // the I-beam glyph of the cursor font
    options.cursorName = "xterm";
    test::X11TestWindow window(options);
    test::movePointer(5, 5);

    CursorAppearanceSampler sampler;
    sampler.start(folder);
    ASSERT_TRUE(waitUntil([&] { return sampler.currentCursorId() != "unknown"; }));
    const std::string before = sampler.currentCursorId();
    const auto [x, y] = window.centre();
    test::movePointer(x, y);
    ASSERT_TRUE(waitUntil([&] { return sampler.currentCursorId() != before; }));
    const std::string beamId = sampler.currentCursorId();
    test::movePointer(5, 5);
    ASSERT_TRUE(waitUntil([&] { return sampler.currentCursorId() == before; })) << "the first look is reused";
    sampler.stop();
    sampler.drainImageQueue();

    std::ifstream in(folder / "cursors.json");
    std::vector<RecordedCursorShape> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(RecordedCursorShape::fromJson(json::parse(line)));
    }
    ASSERT_EQ(lines.size(), 2u);
    const RecordedCursorShape& beam = lines[1];
    EXPECT_EQ(beam.id, beamId);
    EXPECT_EQ(beam.shape, "IBeamCursor");
    EXPECT_GT(beam.width, 0);
    EXPECT_GE(beam.hotspotX, 0);
    EXPECT_LT(beam.hotspotX, beam.width);
    EXPECT_GE(beam.hotspotY, 0);
    EXPECT_LT(beam.hotspotY, beam.height);
    EXPECT_EQ(pngSize(folder / "cursors" / (beamId + ".png")),
              (std::pair<int, int>{static_cast<int>(beam.width), static_cast<int>(beam.height)}));
    fs::remove_all(folder);
}

} // namespace
} // namespace qv
