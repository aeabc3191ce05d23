#include "recorder_ui/WindowSelectionTarget.h"

#include <gtest/gtest.h>

using namespace qv;
using A = WindowSelectionAnimation;

TEST(WindowSelectionTarget, FollowsOnlyMovesOfTwoPixelsOrMore) {
    WindowSelectionTarget t;
    auto u = t.update(7, Rect(100, 100, 400, 300), "App");
    EXPECT_TRUE(u.windowChanged);
    EXPECT_TRUE(u.render);
    EXPECT_EQ(u.animation, A::retarget);

    u = t.update(7, Rect(101.5, 100, 400, 300), "App");
    EXPECT_FALSE(u.render);
    EXPECT_EQ(*t.currentDisplayFrame(), Rect(100, 100, 400, 300));

    u = t.update(7, Rect(102, 100, 400, 300), "App");
    EXPECT_TRUE(u.render);
    EXPECT_EQ(u.animation, A::follow);
    EXPECT_EQ(*u.frame, Rect(102, 100, 400, 300));
}

TEST(WindowSelectionTarget, LeavingForTheDesktopAndTitleChanges) {
    WindowSelectionTarget t;
    t.update(7, Rect(0, 0, 10, 10), "App");
    auto u = t.update(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(u.windowChanged);
    EXPECT_EQ(u.animation, A::retarget);
    EXPECT_FALSE(u.frame);
    u = t.update(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(u.windowChanged);
    EXPECT_FALSE(u.render);

    t.update(8, Rect(0, 0, 10, 10), "Old");
    u = t.update(8, Rect(0, 0, 10, 10), "New");
    EXPECT_TRUE(u.render);
    EXPECT_EQ(u.animation, A::none);
}

TEST(WindowSelectionTarget, TitlesAndOutline) {
    EXPECT_EQ(windowSelectionAppTitle("  \n"), "Window");
    EXPECT_EQ(windowSelectionAppTitle(""), "Window");
    EXPECT_EQ(windowSelectionAppTitle(" XTerm\n"), "XTerm");
    EXPECT_EQ(*highlightRect(Rect(10, 10, 100, 50)), Rect(8, 8, 104, 54));
    EXPECT_FALSE(highlightRect(Rect(10, 10, 0, 50)));
    EXPECT_EQ(highlightCornerRadius(Rect(0, 0, 100, 10)), 5);
    EXPECT_EQ(highlightCornerRadius(Rect(0, 0, 100, 100)), 12);
}

TEST(WindowSelectionTarget, StartButtonStaysOnTheTargetsMonitor) {
    const std::vector<Rect> two{Rect(0, 0, 1920, 1080), Rect(1920, 0, 1280, 1024)};
    struct Case {
        Rect target;
        Point origin;
    } cases[] = {
        {Rect(100, 100, 600, 400), {250, 249}},
        // Hanging off the desktop's left edge: at the monitor's left edge.
        {Rect(-500, 100, 600, 400), {0, 249}},
        // Across both monitors, centre on the second: kept on the second, not on the seam.
        {Rect(1800, 100, 600, 400), {1950, 249}},
        // Near the second monitor's bottom edge.
        {Rect(2000, 1000, 200, 100), {1950, 922}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startButtonOrigin(c.target, two), c.origin) << c.target.minX();
    }
    // A monitor narrower than the button: its far edge wins.
    EXPECT_EQ(startButtonOrigin(Rect(0, 0, 200, 200), {Rect(0, 0, 250, 500)}).x, -50);
}

TEST(WindowSelectionTarget, HitTestTakesTheTopMostListedWindowUnderThePointer) {
    // Bottom to top, as the sources list them. A panel over these that cannot be captured is not in the
    // list, so it hides nothing.
    std::vector<ShareableWindow> bottomToTop(3);
    bottomToTop[0].windowID = 3;
    bottomToTop[0].frame = Rect(200, 200, 300, 300);
    bottomToTop[1].windowID = 2;
    bottomToTop[1].frame = Rect(100, 100, 300, 300);
    bottomToTop[2].windowID = 4; // on top, away from the others
    bottomToTop[2].frame = Rect(900, 0, 100, 100);
    EXPECT_EQ(windowAt(bottomToTop, {150, 150})->windowID, 2u);
    EXPECT_EQ(windowAt(bottomToTop, {250, 250})->windowID, 2u); // the upper one of the overlap
    EXPECT_EQ(windowAt(bottomToTop, {450, 450})->windowID, 3u);
    EXPECT_EQ(windowAt(bottomToTop, {950, 50})->windowID, 4u);
    EXPECT_EQ(windowAt(bottomToTop, {400, 150}), nullptr); // the maximum edge is outside
    EXPECT_EQ(windowAt(bottomToTop, {600, 600}), nullptr);
    EXPECT_EQ(windowAt({}, {150, 150}), nullptr);
}
