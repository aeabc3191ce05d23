#include "recorder_ui/RegionSelection.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

const Size screen{1440, 900};

RegionSelection drawn(Rect view) {
    RegionSelection s(screen);
    s.mouseDown({view.minX(), view.minY()});
    s.mouseDragged({view.maxX(), view.maxY()});
    s.mouseUp();
    return s;
}

} // namespace

TEST(RegionSelection, StoredRegionStartsSelectedInViewCoordinates) {
    const auto view = RegionSelection::loadLastRegion(true, {10, 10, 300, 200}, screen);
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, Rect(10, 690, 300, 200));
    RegionSelection s(screen, view);
    EXPECT_EQ(s.kind(), RegionSelection::Kind::selected);
}

// A stored region smaller than the smallest selection starts as that one around its middle (kept on
// the screen), and what shows as selected is recorded by Return and by its Record button alike.
TEST(RegionSelection, ASmallStoredRegionGrowsToOneThatCanBeRecorded) {
    const struct {
        const char* name;
        std::vector<std::optional<double>> stored;
        Rect region; // what is recorded, in region coordinates
    } cases[] = {
        {"50 x 50 in the middle", {100, 100, 50, 50}, Rect(93, 93, 64, 64)},
        {"50 x 50 in the top-left corner", {0, 0, 50, 50}, Rect(0, 0, 64, 64)},
        {"10 x 300 at the right edge", {1430, 100, 10, 300}, Rect(1376, 100, 64, 300)},
        {"64 x 64 as it is", {20, 30, 64, 64}, Rect(20, 30, 64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = RegionSelection::loadLastRegion(true, c.stored, screen);
        ASSERT_TRUE(view);
        RegionSelection byKey(screen, view);
        ASSERT_TRUE(byKey.showsControls());
        const auto submitted = byKey.keyDown(RegionSelection::Key::returnKey).submit;
        ASSERT_TRUE(submitted) << "Return does not record what shows as selected";
        EXPECT_EQ(*submitted, c.region);
        RegionSelection byButton(screen, view);
        const Rect button = byButton.recordButtonRect(*byButton.selectedRect());
        const auto clicked = byButton.mouseDown({button.midX(), button.midY()}).submit;
        ASSERT_TRUE(clicked) << "the Record button does not record what shows as selected";
        EXPECT_EQ(*clicked, c.region);
    }
}

TEST(RegionSelection, UnusableStoredRegionsAreIgnored) {
    struct Case {
        const char* name;
        bool isList;
        std::vector<std::optional<double>> numbers;
    };
    const Case cases[] = {
        {"not a list", false, {}},
        {"three numbers", true, {10, 10, 300}},
        {"five numbers", true, {10, 10, 300, 200, 1}},
        {"text inside", true, {10, std::nullopt, 300, 200}},
        {"zero width", true, {10, 10, 0, 200}},
        {"right edge past the screen", true, {1200, 10, 300, 200}},
        {"bottom edge past the screen", true, {10, 800, 300, 200}},
        // Partly off the screen to the left or top: the recorded area would not be what was selected.
        {"negative x", true, {-10, 10, 300, 200}},
        {"negative y", true, {10, -5, 300, 200}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(RegionSelection::loadLastRegion(c.isList, c.numbers, screen)) << c.name;
    }
    EXPECT_TRUE(RegionSelection::loadLastRegion(true, {0, 0, 1440, 900}, screen));
}

TEST(RegionSelection, SubmitDeliversRegionCoordinates) {
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    ASSERT_EQ(s.kind(), RegionSelection::Kind::selected);
    const auto out = s.keyDown(RegionSelection::Key::returnKey);
    ASSERT_TRUE(out.submit);
    EXPECT_EQ(*out.submit, Rect(100, 500, 400, 300));
    EXPECT_EQ(RegionSelection::storedForm(*out.submit), (std::array<double, 4>{100, 500, 400, 300}));
}

TEST(RegionSelection, SmallOrClickOnlyDrawingsLeaveNothing) {
    for (Rect r : {Rect(100, 100, 0, 0), Rect(100, 100, 63, 300), Rect(100, 100, 300, 63)}) {
        RegionSelection s = drawn(r);
        EXPECT_EQ(s.kind(), RegionSelection::Kind::empty) << r.width() << "x" << r.height();
        EXPECT_FALSE(s.keyDown(RegionSelection::Key::returnKey).submit);
    }
    // A new drawing drops the previous selection.
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    s.mouseDown({1000, 50});
    s.mouseUp();
    EXPECT_EQ(s.kind(), RegionSelection::Kind::empty);
}

TEST(RegionSelection, DrawingIsCutAtTheScreenEdges) {
    RegionSelection s(screen);
    s.mouseDown({1300, 800});
    s.mouseDragged({1600, 1000});
    EXPECT_EQ(s.draftRect(), Rect(1300, 800, 140, 100));
}

TEST(RegionSelection, MovingStopsAtTheEdgesKeepingTheSize) {
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    s.mouseDown({150, 150}); // interior, away from the Record button in the middle
    ASSERT_EQ(s.kind(), RegionSelection::Kind::moving);
    s.mouseDragged({-1000, 5000});
    EXPECT_EQ(s.draftRect(), Rect(0, 600, 400, 300));
    s.mouseUp();
    EXPECT_EQ(s.selectedRect(), Rect(0, 600, 400, 300));
}

TEST(RegionSelection, ResizingKeepsTheMinimumAndTheScreen) {
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    s.mouseDown({100, 250}); // left handle
    ASSERT_EQ(s.kind(), RegionSelection::Kind::resizing);
    s.mouseDragged({2000, 250});
    EXPECT_EQ(s.draftRect(), Rect(436, 100, 64, 300));
    s.mouseDragged({-500, 250});
    EXPECT_EQ(s.draftRect(), Rect(0, 100, 500, 300));
    s.mouseUp();
    // The top-right handle follows the pointer's travel and stops at the screen.
    s.mouseDown({500, 400});
    s.mouseDragged({2500, 1400});
    EXPECT_EQ(s.draftRect(), Rect(0, 100, 1440, 800));
}

TEST(RegionSelection, PressOnAHandleWithoutDragKeepsALoadedSelection) {
    // A selection loaded from the store has never been drawn: a press and release on a handle must keep
    // it, not end in an empty selector.
    RegionSelection s(screen, Rect(100, 100, 400, 300));
    s.mouseDown({100, 100});
    s.mouseUp();
    EXPECT_EQ(s.selectedRect(), Rect(100, 100, 400, 300));
}

TEST(RegionSelection, EdgeBandStartsANewDrawingAndTinySelectionsHaveNoMoveArea) {
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    s.mouseDown({105, 300}); // within 12 of the left edge, away from the handles
    EXPECT_EQ(s.kind(), RegionSelection::Kind::drawing);
    EXPECT_EQ(RegionSelection::interior(Rect(0, 0, 24, 200)), Rect());
}

TEST(RegionSelection, RecordButtonInsideASelectionSubmitsInsteadOfMoving) {
    RegionSelection s = drawn(Rect(100, 100, 400, 300));
    const Rect k = s.recordButtonRect(*s.selectedRect());
    EXPECT_EQ(k, Rect(300 - 74, 250 - 20, 148, 40));
    const auto out = s.mouseDown({k.midX(), k.midY()});
    EXPECT_TRUE(out.submit);
    // Below the minimum (only possible from the store) the button does nothing.
    RegionSelection small(screen, Rect(100, 100, 50, 50));
    const Rect ks = small.recordButtonRect(Rect(100, 100, 50, 50));
    const auto none = small.mouseDown({ks.midX(), ks.midY()});
    EXPECT_FALSE(none.submit);
    EXPECT_EQ(small.kind(), RegionSelection::Kind::selected);
}

TEST(RegionSelection, RecordButtonOutsideSmallSelections) {
    RegionSelection s(screen);
    // Below the selection when there is room, above it otherwise, else inside near its top.
    EXPECT_EQ(s.recordButtonRect(Rect(100, 200, 100, 64)).minY(), 200 - 56);
    EXPECT_EQ(s.recordButtonRect(Rect(100, 20, 100, 64)).minY(), 84 + 16);
    EXPECT_EQ(s.recordButtonRect(Rect(0, 20, 100, 860)).minY(), 880 - 56);
    EXPECT_EQ(s.recordButtonRect(Rect(0, 20, 100, 64)).minX(), 16);
}

TEST(RegionSelection, KeysAndLabel) {
    RegionSelection s(screen);
    EXPECT_FALSE(s.keyDown(RegionSelection::Key::returnKey).submit);
    s.mouseDown({10, 10});
    EXPECT_TRUE(s.keyDown(RegionSelection::Key::escape).cancel);
    EXPECT_TRUE(s.keyDown(RegionSelection::Key::other).passKeyOn);
    EXPECT_EQ(RegionSelection::sizeLabelText(Rect(0, 0, 1279.5, 719.5)), "1280 \u00d7 720");
}

TEST(RegionSelection, SizeLabelPlacement) {
    RegionSelection s(screen);
    const Size label{100, 30};
    // Inside and centred without a button; above the button when there is room.
    EXPECT_EQ(s.sizeLabelRect(Rect(100, 100, 400, 300), label, std::nullopt), Rect(250, 235, 100, 30));
    EXPECT_EQ(s.sizeLabelRect(Rect(100, 100, 400, 300), label, Rect(226, 230, 148, 40)).minY(), 282);
    // Outside: above the selection, left-aligned where there is more room to the right.
    EXPECT_EQ(s.sizeLabelRect(Rect(100, 100, 80, 40), label, std::nullopt), Rect(100, 152, 100, 30));
    // Right-aligned near the right edge, below when the top has no room.
    EXPECT_EQ(s.sizeLabelRect(Rect(1380, 860, 60, 40), label, std::nullopt), Rect(1340, 818, 100, 30));
}
