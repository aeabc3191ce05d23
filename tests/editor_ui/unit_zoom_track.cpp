// The zoom track's pointer handling, its context menu's rows and the click counter, driven as the row's
// pointer area drives them, with callbacks that record what they were called with.

#include "editor_ui/ClickCounter.h"
#include "editor_ui/ZoomTrackInteraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Calls {
    std::vector<std::optional<Uuid>> selected;
    std::vector<Uuid> edited;
    std::vector<Uuid> deleted;
    std::vector<double> added;
    std::vector<double> seeks;
    struct Move {
        double delta;
        bool pushUndo;
    };
    std::vector<Move> moves;
    struct Resize {
        std::optional<double> start, end;
        bool pushUndo;
    };
    std::vector<Resize> resizes;
    int removeAll = 0;
    // What the model answers to a drag step: whether it recorded the undo step (by default: when asked).
    std::function<bool(bool pushUndo)> records = [](bool pushUndo) { return pushUndo; };
};

ZoomTrackInteraction::Callbacks record(Calls& calls) {
    ZoomTrackInteraction::Callbacks c;
    c.onAddZoom = [&calls](double t) { calls.added.push_back(t); };
    c.onSelectRegion = [&calls](std::optional<Uuid> id) { calls.selected.push_back(id); };
    c.onDeleteRegion = [&calls](const Uuid& id) { calls.deleted.push_back(id); };
    c.onMoveRegion = [&calls](const Uuid&, double delta, bool push) {
        calls.moves.push_back({delta, push});
        return calls.records(push);
    };
    c.onResizeRegion = [&calls](const Uuid&, std::optional<double> s, std::optional<double> e, bool push) {
        calls.resizes.push_back({s, e, push});
        return calls.records(push);
    };
    c.onRemoveAll = [&calls] { ++calls.removeAll; };
    c.onEditRegion = [&calls](const Uuid& id) { calls.edited.push_back(id); };
    c.onSeekToRegion = [&calls](double t) { calls.seeks.push_back(t); };
    return c;
}

ZoomRegion region(double start, double end) {
    return ZoomRegion{Uuid::random(), start, end, 2, ZoomMode::automatic, false};
}

std::vector<std::string> titles(const std::vector<MenuRow>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.isSeparator ? "-" : item.title.toStdString());
    }
    return result;
}

// W = 500 and T = 10 (50 pt a second), one region from 2 to 4 s: 100 to 200 pt.
class ZoomTrackTest : public ::testing::Test {
protected:
    void SetUp() override { track->update(500, 10, {r}, record(calls)); }

    ZoomRegion r = region(2, 4);
    Calls calls;
    std::shared_ptr<ZoomTrackInteraction> track = std::make_shared<ZoomTrackInteraction>();
};

TEST_F(ZoomTrackTest, CursorAndPressByZone) {
    using Cursor = ZoomTrackInteraction::Cursor;
    EXPECT_EQ(track->mouseMoved(102), Cursor::resizeLeftRight);
    EXPECT_EQ(track->mouseMoved(197), Cursor::resizeLeftRight);
    EXPECT_EQ(track->mouseMoved(150), Cursor::arrow);
    EXPECT_EQ(track->mouseMoved(98), Cursor::arrow);

    track->mouseDown(102, 1, false);
    const auto* left = std::get_if<ZoomTrackInteraction::PendingResizeLeft>(&track->dragMode());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->originalStart, 2);
    track->mouseUp();

    track->mouseDown(150, 1, false);
    EXPECT_TRUE(std::holds_alternative<ZoomTrackInteraction::PendingMove>(track->dragMode()));
    track->mouseUp();

    track->mouseDown(98, 1, false);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(track->dragMode()));
    ASSERT_EQ(calls.selected.size(), 3u);
    EXPECT_EQ(calls.selected[0], r.id);
    EXPECT_EQ(calls.selected[1], r.id);
    EXPECT_EQ(calls.selected[2], std::nullopt);
    EXPECT_TRUE(calls.added.empty());
}

TEST_F(ZoomTrackTest, AClickWithAWobbleSelectsAndSeeksToTheStart) {
    track->mouseDown(150, 1, false);
    track->mouseDragged(152);
    track->mouseUp();
    EXPECT_TRUE(calls.moves.empty());
    ASSERT_EQ(calls.seeks.size(), 1u);
    EXPECT_EQ(calls.seeks[0], 2);
    // On an edge the click only selects.
    track->mouseDown(101, 1, false);
    track->mouseUp();
    EXPECT_EQ(calls.seeks.size(), 1u);
    EXPECT_EQ(calls.selected.size(), 2u);
}

TEST_F(ZoomTrackTest, AMoveInTenStepsAsksForOneUndoStep) {
    track->mouseDown(150, 1, false);
    for (int step = 1; step <= 10; ++step) {
        track->mouseDragged(150 + 5 * step);
    }
    ASSERT_EQ(calls.moves.size(), 10u);
    double sum = 0;
    for (std::size_t i = 0; i < calls.moves.size(); ++i) {
        sum += calls.moves[i].delta;
        EXPECT_EQ(calls.moves[i].pushUndo, i == 0) << i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_TRUE(track->didPushUndoForCurrentDrag());
    track->mouseUp();
    EXPECT_FALSE(track->didPushUndoForCurrentDrag());
    EXPECT_TRUE(calls.seeks.empty()) << "a drag is not a click";
}

// A first step that a neighbour blocks records nothing: the next step asks for the undo step again.
TEST_F(ZoomTrackTest, ABlockedFirstStepLeavesTheUndoStepToTheNextStep) {
    int blocked = 2;
    calls.records = [&blocked](bool push) { return blocked-- <= 0 && push; };
    track->mouseDown(150, 1, false);
    for (int step = 1; step <= 5; ++step) {
        track->mouseDragged(150 + 5 * step);
    }
    ASSERT_EQ(calls.moves.size(), 5u);
    EXPECT_TRUE(calls.moves[0].pushUndo);
    EXPECT_TRUE(calls.moves[1].pushUndo);
    EXPECT_TRUE(calls.moves[2].pushUndo);
    EXPECT_FALSE(calls.moves[3].pushUndo);
    EXPECT_FALSE(calls.moves[4].pushUndo);
}

TEST_F(ZoomTrackTest, ResizingMeasuresFromThePress) {
    track->mouseDown(200, 1, false);
    for (const double x : {210.0, 230.0, 260.0}) {
        track->mouseDragged(x);
    }
    ASSERT_EQ(calls.resizes.size(), 3u);
    EXPECT_FALSE(calls.resizes.back().start);
    EXPECT_NEAR(*calls.resizes.back().end, 5.2, 1e-12);
    EXPECT_TRUE(calls.resizes[0].pushUndo);
    EXPECT_FALSE(calls.resizes[2].pushUndo);
    track->mouseUp();

    // The start edge, dragged left past the track's start: not clamped here.
    track->mouseDown(100, 1, false);
    track->mouseDragged(-50);
    ASSERT_EQ(calls.resizes.size(), 4u);
    EXPECT_NEAR(*calls.resizes.back().start, -1, 1e-12);
    EXPECT_FALSE(calls.resizes.back().end);
}

TEST_F(ZoomTrackTest, DoubleClicks) {
    // Empty track at 250 pt: selection cleared on both presses, a zoom added at 5 s on the second.
    track->mouseDown(250, 1, false);
    track->mouseUp();
    track->mouseDown(250, 2, false);
    track->mouseUp();
    ASSERT_EQ(calls.selected.size(), 2u);
    EXPECT_EQ(calls.selected[0], std::nullopt);
    EXPECT_EQ(calls.selected[1], std::nullopt);
    ASSERT_EQ(calls.added.size(), 1u);
    EXPECT_EQ(calls.added[0], 5.0);

    // Inside a region: selected twice, edited once; only the first release seeks.
    track->mouseDown(150, 1, false);
    track->mouseUp();
    track->mouseDown(150, 2, false);
    track->mouseUp();
    EXPECT_EQ(calls.selected.size(), 4u);
    ASSERT_EQ(calls.edited.size(), 1u);
    EXPECT_EQ(calls.edited[0], r.id);
    EXPECT_EQ(calls.seeks.size(), 1u);
}

TEST_F(ZoomTrackTest, ContextMenus) {
    auto items = track->contextMenu(150);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Edit Zoom\u2026", "-", "Delete Zoom"}));
    EXPECT_EQ(calls.selected.back(), r.id);
    EXPECT_EQ(items[0].symbol, "slider.horizontal.3");
    EXPECT_EQ(items[2].symbolDescription, "Delete");
    EXPECT_TRUE(track->perform(items[2].action, items[2].argument));
    ASSERT_EQ(calls.deleted.size(), 1u);
    EXPECT_EQ(calls.deleted[0], r.id);

    const std::size_t selections = calls.selected.size();
    items = track->contextMenu(300);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Add Zoom Here", "-", "Remove All Zooms"}));
    EXPECT_EQ(calls.selected.size(), selections) << "empty track keeps the selection";
    track->perform(items[0].action, items[0].argument);
    ASSERT_EQ(calls.added.size(), 1u);
    EXPECT_EQ(calls.added[0], 6.0);

    // With two regions a region's menu offers removing all; a Control press opens the same menu.
    track->update(500, 10, {r, region(6, 8)}, record(calls));
    const auto control = track->mouseDown(150, 1, true);
    ASSERT_TRUE(control);
    EXPECT_EQ(titles(*control),
              (std::vector<std::string>{"Edit Zoom\u2026", "-", "Delete Zoom", "-", "Remove All Zooms"}));
    track->perform(control->back().action, control->back().argument);
    EXPECT_EQ(calls.removeAll, 1);

    // Without regions: only "Add Zoom Here".
    track->update(500, 10, {}, record(calls));
    EXPECT_EQ(titles(track->contextMenu(10)), (std::vector<std::string>{"Add Zoom Here"}));
}

TEST_F(ZoomTrackTest, MenuRowsUseTheCurrentCallbacksAndRefuseWhatIsNotTheirs) {
    const auto items = track->contextMenu(150);
    Calls later;
    track->update(500, 10, {r}, record(later));
    track->perform(items[0].action, items[0].argument);
    EXPECT_TRUE(calls.edited.empty());
    EXPECT_EQ(later.edited.size(), 1u);

    // Another menu's row, or an argument that names nothing, does nothing.
    EXPECT_FALSE(track->perform(MenuAction::deleteSegment, QStringLiteral("0")));
    EXPECT_FALSE(track->perform(MenuAction::deleteZoom, QStringLiteral("not an id")));
    EXPECT_FALSE(track->perform(MenuAction::addZoom, QString()));
    EXPECT_TRUE(later.deleted.empty());
    EXPECT_TRUE(later.added.empty());
}

TEST_F(ZoomTrackTest, NarrowRegionsAndDegenerateScales) {
    const ZoomRegion narrow = region(5, 5.1); // 250 to 255 pt
    track->update(500, 10, {narrow}, record(calls));
    EXPECT_EQ(track->edgeZone(narrow, 253), ZoomTrackInteraction::EdgeZone::start);

    // No length: drags do nothing, a double click adds at 0.
    track->update(500, 0, {r}, record(calls));
    track->mouseDown(0, 1, false);
    track->mouseDragged(100);
    EXPECT_TRUE(calls.moves.empty());
    track->mouseUp();
    track->update(0, 10, {}, record(calls));
    track->mouseDown(40, 2, false);
    ASSERT_EQ(calls.added.size(), 1u);
    EXPECT_EQ(calls.added[0], 0);
}

TEST_F(ZoomTrackTest, ARegionRemovedWhilePressedSeeksNothing) {
    track->mouseDown(150, 1, false);
    track->update(500, 10, {}, record(calls));
    track->mouseUp();
    EXPECT_TRUE(calls.seeks.empty());
}

TEST(ClickCounterTest, CountsSeriesByTimeDistanceAndButton) {
    const struct {
        std::vector<std::tuple<std::int64_t, double, double, int>> presses;
        std::vector<int> counts;
    } cases[] = {
        {{{0, 10, 10, 1}, {200, 10, 10, 1}, {390, 12, 9, 1}}, {1, 2, 3}},
        {{{0, 10, 10, 1}, {401, 10, 10, 1}}, {1, 1}},   // too late
        {{{0, 10, 10, 1}, {100, 16, 10, 1}}, {1, 1}},   // too far
        {{{0, 10, 10, 1}, {100, 10, 10, 2}}, {1, 1}},   // another button
        {{{0, 10, 10, 1}, {400, 15, 5, 1}}, {1, 2}},    // at both limits
        {{{500, 10, 10, 1}, {400, 10, 10, 1}}, {1, 1}}, // a clock that went back
    };
    for (const auto& c : cases) {
        ClickCounter counter(400, 5);
        std::vector<int> counts;
        for (const auto& [t, x, y, button] : c.presses) {
            counts.push_back(counter.press(t, x, y, button));
        }
        EXPECT_EQ(counts, c.counts);
    }
}

} // namespace
} // namespace qv
