// The application state's awaited pickers (window chooser, region selector) and its region overlay, over
// the real picker windows under the desktop harness.

#include "recorder_ui/RecorderCaptureTargetPickers.h"
#include "recorder_ui/WindowSelectionSurfaces.h"
#include "tests/app/AppTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
}

class AppStatePickers : public StateFixture {
protected:
    std::unique_ptr<AppState> makePickingState() {
        auto state = makeState();
        state->setCaptureTargetPickers(
            std::make_shared<RecorderCaptureTargetPickers>(std::make_shared<PreferenceStore>(storePath())));
        return state;
    }
};

TEST_F(AppStatePickers, RegionSelectionAnswersTheRegionAndItsDisplay) {
    auto state = makePickingState();
    std::optional<std::optional<PickedRegion>> result;
    auto run = [&]() -> QCoro::Task<void> { result = co_await state->selectRegionAsync(); };
    auto task = run();
    ASSERT_TRUE(processUntil([&] { return state->isSelectingRegion(); }));
    processUntil([] { return false; }, std::chrono::milliseconds(300)); // the selector maps and grabs
    xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("50"),
             QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
             QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("mousemove"), QStringLiteral("500"),
             QStringLiteral("350"), QStringLiteral("mouseup"), QStringLiteral("1")});
    processUntil([] { return false; }, std::chrono::milliseconds(200));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->rect, Rect(100, 50, 400, 300));
    EXPECT_EQ((*result)->screenDisplayID, 0u);
    EXPECT_FALSE(state->isSelectingRegion());

    int overlayChanges = 0;
    QObject::connect(state.get(), &AppState::regionOverlayChanged, [&] { ++overlayChanges; });
    state->showRegionOverlay((*result)->rect);
    EXPECT_TRUE(state->hasRegionOverlay());
    state->hideRegionOverlay();
    EXPECT_FALSE(state->hasRegionOverlay());
    state->hideRegionOverlay(); // every assignment notifies, also without an overlay
    EXPECT_EQ(overlayChanges, 4);

    // Escape answers none.
    result.reset();
    auto again = run();
    ASSERT_TRUE(processUntil([&] { return state->isSelectingRegion(); }));
    processUntil([] { return false; }, std::chrono::milliseconds(300));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(AppStatePickers, WindowChooserAnswersTheWindowClickedOnRecord) {
    QProcess window;
    window.start(QStringLiteral(QV_TEST_PICK),
                 {QStringLiteral("--test-window"), QStringLiteral("QvTarget"), QStringLiteral("200"),
                  QStringLiteral("200"), QStringLiteral("400"), QStringLiteral("300"),
                  QStringLiteral("#208040")});
    ASSERT_TRUE(window.waitForStarted());
    processUntil([] { return false; }, std::chrono::milliseconds(1500));

    auto state = makePickingState();
    std::optional<std::optional<ShareableWindow>> result;
    auto run = [&]() -> QCoro::Task<void> { result = co_await state->selectWindowForRecordingAsync(); };
    auto task = run();
    ASSERT_TRUE(state->isSelectingWindow());
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    ASSERT_TRUE(processUntil([&] { return state->sources()->selectedWindow().has_value(); }));
    EXPECT_EQ(state->sources()->selectedWindow()->title, "QvTarget");
    QPoint record;
    ASSERT_TRUE(processUntil([&] {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (auto* b = dynamic_cast<WindowSelectionStartButtonWindow*>(w); b && b->isVisible()) {
                record = (QPointF(b->geometry().topLeft()) + b->recordButtonRect().center()).toPoint();
                return true;
            }
        }
        return false;
    }));
    xdotool({QStringLiteral("mousemove"), QString::number(record.x()), QString::number(record.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->title, "QvTarget");
    EXPECT_EQ((*result)->frame.size, (Size{400, 300}));
    EXPECT_FALSE(state->isSelectingWindow());

    // Cancelling (the record hot key) answers none.
    result.reset();
    auto again = run();
    ASSERT_TRUE(state->isSelectingWindow());
    state->cancelWindowSelection();
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    window.kill();
    window.waitForFinished();
}

} // namespace
} // namespace qv::test
