// The timeline panel in a window of its own under the desktop harness, on a fixture session, driven with
// the real pointer and keyboard (xdotool): split with C at 1.5 s, delete a block through its menu, add a
// zoom region with a double click, drag it, undo with Ctrl+Z, and set its level in the popover. After each
// step the stored "metadata.json" and a screenshot (build/<preset>/screenshots/timeline-*.png) agree.

#include "TimelineTestSupport.h"

#include "controls/Theme.h"
#include "editor_ui/TimelineController.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/QuickItems.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

// A window as the editor's layout would host the panel: the theme's background with room above the
// panel (where the preview goes and the zoom popover opens).
constexpr const char* kHost = R"(
import QtQuick
import Quorvane.Editor
import Quorvane.Controls

Rectangle {
    required property QtObject viewModel
    width: 900
    height: 520
    color: Theme.background

    TimelineView {
        objectName: "timeline"
        viewModel: parent.viewModel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: implicitHeight
    }
}
)";

class TimelineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        model = fixture.open();
        // The fixture's clicks give the clip automatic zoom regions; this test starts from none.
        model->timeline()->removeAllZoomRegions();
        model->timeline()->setUndoStack({});
        ASSERT_TRUE(folder.isValid());
        const QString host = folder.filePath(QStringLiteral("TimelineHost.qml"));
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHost);
        file.close();

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setTitle(QStringLiteral("Quorvane timeline"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
        view->setSource(QUrl::fromLocalFile(host));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(900, 520);
        view->show();
        id = QString::number(view->winId());
        ASSERT_TRUE(processUntil([&] { return test::wmState(id) == QStringLiteral("Normal"); }, 30s));
        timeline = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("timeline"));
        ASSERT_NE(timeline, nullptr);
        controller = timeline->property("controller").value<TimelineController*>();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(processUntil([&] { return controller->segments()->count() == 1; }));
        activate();
    }

    void TearDown() override {
        view.reset();
        model.reset();
    }

    // An item by name anywhere in the window's visual tree (popups and menus live in its overlay, and a
    // menu's entries are not its QObject children).
    QQuickItem* item(const QString& name) const { return test::findItem(view->contentItem(), name); }
    QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }

    void activate() {
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        processUntil([&] { return view->isActive(); }, 10s);
    }

    // Where a point of an item is on the screen.
    QPoint global(QQuickItem* target, QPointF local) const {
        return view->mapToGlobal(target->mapToScene(local).toPoint());
    }

    void xdotool(const QStringList& arguments) {
        ASSERT_EQ(test::runTool(QStringLiteral("xdotool"), arguments).exitCode, 0)
            << arguments.join(' ').toStdString();
        // Let the window take the events before the next step.
        processUntil([] { return false; }, 150ms);
    }

    void moveTo(QPoint p) {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }

    void click(QPoint p, int button = 1, int repeat = 1) {
        moveTo(p);
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                 QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    }

    void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }

    // The screenshot of the window after the view has drawn the current state.
    QImage shot(const QString& name) {
        processUntil([] { return false; }, 300ms);
        return test::screenshotWhen(id, test::screenshotPath(QStringLiteral("timeline-") + name),
                                    [](const QImage& image) { return !image.isNull(); });
    }

    // The point `local` of `target` in the screenshot's coordinates.
    QPoint inShot(QQuickItem* target, QPointF local) const { return target->mapToScene(local).toPoint(); }

    Json stored() const { return fixture.metadata(); }
    std::size_t keptRanges() const {
        const Json metadata = stored();
        return metadata.contains("timelineEdit") ? metadata.at("timelineEdit").at("keptRanges").size() : 1;
    }
    Json zoomRanges() const {
        const Json metadata = stored();
        return metadata.contains("timelineEdit") ? metadata.at("timelineEdit").at("zoomRanges")
                                                 : Json::array();
    }

    test::TimelineSession fixture;
    std::unique_ptr<EditorViewModel> model;
    QTemporaryDir folder;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    QString id;
    QQuickItem* timeline = nullptr;
    TimelineController* controller = nullptr;
};

bool near(QColor actual, QColor expected, int tolerance) {
    return test::near(actual, expected, tolerance);
}

TEST_F(TimelineWindow, SplitDeleteAndZoomEditsReachTheSessionAndTheScreen) {
    QQuickItem* track = item("segmentTrack");
    QQuickItem* zoomRow = item("zoomRow");
    ASSERT_NE(track, nullptr);
    ASSERT_NE(zoomRow, nullptr);
    const double seconds = model->sourceDurationSeconds();
    const auto xOf = [&](double t) { return controller->scale().position(t); };
    const QColor trackBackground = Theme::colour(Theme::Colour::elevatedBackground, true);

    QImage image = shot(QStringLiteral("initial"));
    // One block over the whole track (filled, selected or not).
    for (const double t : {0.2, 1.5, 2.8}) {
        EXPECT_FALSE(near(image.pixelColor(inShot(track, {xOf(t), 12})), trackBackground, 4)) << t;
    }

    // The playhead to 1.5 s by clicking the track there, then C splits.
    click(global(track, {xOf(1.5), 30}));
    ASSERT_TRUE(processUntil([&] { return std::abs(model->currentTimeSeconds() - 1.5) < 1e-6; }))
        << model->currentTimeSeconds();
    EXPECT_EQ(item("currentTime")->property("text").toString(), QStringLiteral("00:01"));
    key(QStringLiteral("c"));
    ASSERT_TRUE(processUntil([&] { return keptRanges() == 2; })) << stored().dump();
    EXPECT_EQ(controller->segments()->count(), 2);
    shot(QStringLiteral("split"));
    // The playhead moved away (a click selects the first segment): the gap between the two blocks shows
    // the track's background; both blocks are drawn, the first one selected.
    click(global(track, {xOf(0.3), 30}));
    ASSERT_TRUE(processUntil([&] { return model->timeline()->selectedTimelineSegmentIndex() == 0; }));
    image = shot(QStringLiteral("split-first-selected"));
    const QPoint gap = inShot(track, {xOf(1.5), 12});
    EXPECT_TRUE(near(image.pixelColor(gap), trackBackground, 12))
        << image.pixelColor(gap).name().toStdString();
    EXPECT_FALSE(near(image.pixelColor(inShot(track, {xOf(2.2), 12})), trackBackground, 4));

    // Right click on the second block, then "Delete" in its menu.
    click(global(track, {xOf(2.4), 30}), 3);
    QQuickItem* deleteItem = nullptr;
    ASSERT_TRUE(processUntil([&] {
        deleteItem = item("menuItem-Delete");
        return deleteItem != nullptr && deleteItem->isVisible() && deleteItem->height() > 0;
    }));
    EXPECT_EQ(model->timeline()->selectedTimelineSegmentIndex(), 1);
    shot(QStringLiteral("segment-menu"));
    click(global(deleteItem, {deleteItem->width() / 2, deleteItem->height() / 2}));
    ASSERT_TRUE(processUntil([&] { return keptRanges() == 1; })) << stored().dump();
    image = shot(QStringLiteral("deleted"));
    EXPECT_EQ(controller->segments()->count(), 1);
    // The remaining block fills the track now: where the gap was is a block.
    EXPECT_FALSE(near(image.pixelColor(inShot(track, {xOf(model->timelineEdit().editedDuration() / 2), 12})),
                      trackBackground, 4));

    // A double click on the empty zoom track adds a region there: about a second either side of 0.4 s,
    // [0, 1.4], all of it inside what is kept (a region reaching into the cut would not be shown).
    const double editedLength = model->timelineEdit().editedDuration();
    EXPECT_NEAR(editedLength, 1.5, 1.0 / 30);
    ASSERT_EQ(zoomRanges().size(), 0u);
    click(global(zoomRow, {xOf(0.4), 15}), 1, 2);
    ASSERT_TRUE(processUntil([&] { return zoomRanges().size() == 1; })) << stored().dump();
    const double addedStart = zoomRanges()[0].at("startTime").get<double>();
    const double addedEnd = zoomRanges()[0].at("endTime").get<double>();
    EXPECT_EQ(controller->popoverRegionID(), QString()) << "a double click on empty track only adds";
    image = shot(QStringLiteral("zoom-added"));
    const ZoomRegion region = controller->regions().front();
    const QPoint chipMiddle = inShot(zoomRow, {xOf((region.startTime + region.endTime) / 2), 4});
    EXPECT_FALSE(near(image.pixelColor(chipMiddle), trackBackground, 10))
        << image.pixelColor(chipMiddle).name().toStdString();

    // Drag the region 30 pt to the right, in steps: one move and one undo step.
    const int depth = model->timeline()->undoDepth();
    const QPoint grab = global(zoomRow, {xOf((region.startTime + region.endTime) / 2), 15});
    moveTo(grab);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 6; ++step) {
        moveTo(grab + QPoint(5 * step, 0));
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(processUntil([&] {
        return zoomRanges()[0].at("startTime").get<double>() > addedStart + 1e-3;
    })) << stored().dump();
    EXPECT_EQ(model->timeline()->undoDepth(), depth + 1);
    const double movedStart = zoomRanges()[0].at("startTime").get<double>();
    EXPECT_NEAR(movedStart - addedStart, 30 / controller->scale().width * editedLength, 0.01);
    image = shot(QStringLiteral("zoom-moved"));
    const ZoomRegion moved = controller->regions().front();
    EXPECT_NEAR(moved.startTime, movedStart, 1e-9);
    const QPoint chipStart = inShot(zoomRow, {xOf(moved.startTime) + 1, 4});
    EXPECT_FALSE(near(image.pixelColor(chipStart), trackBackground, 10)) << "the chip moved with the region";

    // Ctrl+Z puts it back.
    key(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(processUntil([&] {
        return std::abs(zoomRanges()[0].at("startTime").get<double>() - addedStart) < 1e-9;
    })) << stored().dump();
    EXPECT_NEAR(zoomRanges()[0].at("endTime").get<double>(), addedEnd, 1e-9);
    EXPECT_EQ(model->timeline()->undoDepth(), depth);
    image = shot(QStringLiteral("zoom-undone"));

    // A double click on the region opens its popover; the slider sets its level on release.
    const ZoomRegion back = controller->regions().front();
    click(global(zoomRow, {xOf((back.startTime + back.endTime) / 2), 15}), 1, 2);
    QQuickItem* slider = nullptr;
    ASSERT_TRUE(processUntil([&] {
        slider = item("zoomLevelSlider");
        return slider != nullptr && slider->isVisible() && slider->width() > 0;
    }));
    EXPECT_FALSE(controller->popoverRegionID().isEmpty());
    shot(QStringLiteral("popover"));
    auto* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    const double left = slider->property("leftPadding").toDouble();
    const double available = slider->property("availableWidth").toDouble() - handle->width();
    const double fraction = (4.0 - 1.1) / (5.0 - 1.1);
    click(global(slider, {left + handle->width() / 2 + fraction * available, slider->height() / 2}));
    ASSERT_TRUE(processUntil([&] {
        return std::abs(zoomRanges()[0].at("zoomLevel").get<double>() - 2) > 1e-9;
    })) << stored().dump();
    const double level = zoomRanges()[0].at("zoomLevel").get<double>();
    EXPECT_NEAR(level, 4.0, 0.11);
    EXPECT_EQ(item("zoomLevelText") ? item("zoomLevelText")->property("text").toString() : QString(),
              QString::fromStdString(formatZoomPopoverLevel(level)));
    shot(QStringLiteral("popover-level"));
    // Escape closes the popover; the chip reads the new level.
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(processUntil([&] { return controller->popoverRegionID().isEmpty(); }));
    EXPECT_EQ(controller->zoomChips()->value(0, QStringLiteral("levelText")).toString(),
              QString::fromStdString(formatZoomChipLevel(level)));
    shot(QStringLiteral("final"));
    EXPECT_NEAR(seconds, 3, 0.1);
}

// The toolbar's keys: C splits, the arrows move the selection (the left one stops at the first segment),
// D deletes, Ctrl+Z and Shift+Ctrl+Z undo and redo one edit each, Space plays and pauses; the toolbar's
// buttons follow (Split and Delete drawn at 40 % while they cannot act).
TEST_F(TimelineWindow, KeysDriveTheToolbar) {
    const auto xOf = [&](double t) { return controller->scale().position(t); };
    QQuickItem* track = item("segmentTrack");
    for (const double t : {1.0, 2.0}) {
        click(global(track, {xOf(t), 30}));
        ASSERT_TRUE(processUntil([&] { return std::abs(model->currentTimeSeconds() - t) < 1e-6; }));
        key(QStringLiteral("c"));
        ASSERT_TRUE(processUntil([&] { return controller->segments()->count() == static_cast<int>(t) + 1; }));
    }
    EXPECT_EQ(keptRanges(), 3u);
    // The playhead on the last cut: Split cannot act there.
    EXPECT_FALSE(controller->canSplit());
    EXPECT_NEAR(item("splitButton")->opacity(), 0.4, 1e-9);

    model->timeline()->selectSegment(2);
    key(QStringLiteral("Left"));
    ASSERT_TRUE(processUntil([&] { return model->timeline()->selectedSegmentPosition() == 1; }));
    key(QStringLiteral("Left"));
    ASSERT_TRUE(processUntil([&] { return model->timeline()->selectedSegmentPosition() == 0; }));
    key(QStringLiteral("Left"));
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(model->timeline()->selectedSegmentPosition(), 0);
    key(QStringLiteral("Right"));
    ASSERT_TRUE(processUntil([&] { return model->timeline()->selectedSegmentPosition() == 1; }));
    shot(QStringLiteral("keys-middle-selected"));

    key(QStringLiteral("d"));
    ASSERT_TRUE(processUntil([&] { return keptRanges() == 2; })) << stored().dump();
    const Json kept = stored().at("timelineEdit").at("keptRanges");
    EXPECT_NEAR(kept[1].at("startSeconds").get<double>(), 2.0, 1e-6) << "the middle second is gone";
    shot(QStringLiteral("keys-deleted"));

    const int depth = model->timeline()->undoDepth();
    key(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(processUntil([&] { return keptRanges() == 3; }));
    EXPECT_EQ(model->timeline()->undoDepth(), depth - 1) << "one key press undoes one edit";
    key(QStringLiteral("ctrl+shift+z"));
    ASSERT_TRUE(processUntil([&] { return keptRanges() == 2; }));

    key(QStringLiteral("space"));
    ASSERT_TRUE(processUntil([&] { return controller->isPlaying(); }));
    key(QStringLiteral("space"));
    ASSERT_TRUE(processUntil([&] { return !controller->isPlaying(); }));
    shot(QStringLiteral("keys-final"));
}

} // namespace
} // namespace qv
