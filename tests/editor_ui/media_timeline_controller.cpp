// The timeline controller over a real editor model on a fixture session (3 s, 600 pt track): layout,
// scrubbing, segment menus, the zoom track's edits with their undo steps, and the zoom popover; the
// stored "metadata.json" is checked after the edits.

#include "TimelineTestSupport.h"

#include "editor_ui/TimelineController.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TimelineSession;

class TimelineControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = fixture.open();
        controller.setViewModel(model.get());
        controller.setTrackWidth(600);
        for (TimelineRowModel* rows : {controller.segments(), controller.zoomChips(),
                                       controller.rulerLabels(), controller.rulerTicks()}) {
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                rows, QAbstractItemModelTester::FailureReportingMode::Fatal));
        }
    }

    double seconds() const { return model->sourceDurationSeconds(); }
    double x(double t) const { return controller.scale().position(t); }
    QVariantList menuAt(double px) { return controller.trackPressed(px, Qt::RightButton, Qt::NoModifier); }
    static QStringList titles(const QVariantList& items) {
        QStringList list;
        for (const QVariant& item : items) {
            const QVariantMap map = item.toMap();
            list << (map.value(QStringLiteral("separator")).toBool()
                         ? QStringLiteral("-")
                         : map.value(QStringLiteral("title")).toString());
        }
        return list;
    }
    // Chooses the row titled `title`, as the menu does.
    void choose(const QVariantList& items, const QString& title) {
        for (const QVariant& item : items) {
            const QVariantMap row = item.toMap();
            if (row.value(QStringLiteral("title")).toString() == title) {
                controller.chooseMenuRow(row.value(QStringLiteral("action")).toInt(),
                                         row.value(QStringLiteral("argument")).toString());
            }
        }
    }

    TimelineSession fixture;
    std::unique_ptr<EditorViewModel> model;
    TimelineController controller;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(TimelineControllerTest, LaysOutTheClipAndScrubs) {
    ASSERT_GT(seconds(), 2.9);
    EXPECT_EQ(controller.segments()->count(), 1);
    EXPECT_EQ(controller.segments()->value(0, QStringLiteral("blockWidth")).toDouble(), 600);
    EXPECT_EQ(controller.totalTimeText(), QStringLiteral("00:03"));
    // The fixture's clicks give the clip automatic zoom regions; the hint shows only without any.
    EXPECT_EQ(controller.showsZoomHint(), controller.regions().empty());
    model->timeline()->removeAllZoomRegions();
    EXPECT_TRUE(controller.showsZoomHint());
    EXPECT_GE(controller.rulerLabels()->count(), 2);
    EXPECT_TRUE(controller.canAddZoom());
    EXPECT_FALSE(controller.canDelete()) << "nothing selected";

    // A plain press scrubs: seek to the snapped time under the pointer and select the segment there.
    EXPECT_TRUE(controller.trackPressed(300, Qt::LeftButton, Qt::NoModifier).isEmpty());
    EXPECT_NEAR(model->currentTimeSeconds(), std::round(seconds() / 2 * 30) / 30, 1.0 / 30);
    EXPECT_EQ(model->timeline()->selectedTimelineSegmentIndex(), 0);
    EXPECT_NEAR(controller.playheadX(), 300 - 4, 600.0 / 90);
    controller.trackDragged(-20);
    EXPECT_EQ(model->currentTimeSeconds(), 0);
    EXPECT_EQ(controller.playheadX(), 0);
    EXPECT_EQ(controller.currentTimeText(), QStringLiteral("00:00"));

    // A Control press and a right press never scrub.
    controller.trackPressed(450, Qt::LeftButton, Qt::ControlModifier);
    controller.trackPressed(150, Qt::RightButton, Qt::NoModifier);
    EXPECT_NE(model->currentTimeSeconds(), 0);
    EXPECT_LT(model->currentTimeSeconds(), seconds() / 4 + 0.05) << "the right press seeks to its own frame";
}

TEST_F(TimelineControllerTest, SplitThenDeleteThroughTheSegmentMenu) {
    model->playback()->seek(1.5);
    ASSERT_TRUE(controller.canSplit());
    controller.split();
    ASSERT_EQ(controller.segments()->count(), 2);
    const double firstEnd = controller.segmentSpans()[0].x + controller.segmentSpans()[0].width;
    EXPECT_NEAR(controller.segmentSpans()[1].x - firstEnd, 2, 1e-9) << "a 2 pt gap";
    EXPECT_TRUE(controller.canUndo());

    // The menu of the second block selects it and seeks inside it.
    const QVariantList items = menuAt(x(2.2));
    EXPECT_EQ(titles(items), (QStringList{"Split at Playhead", "-", "Delete"}));
    EXPECT_EQ(model->timeline()->selectedTimelineSegmentIndex(), 1);
    EXPECT_NEAR(model->currentTimeSeconds(), 2.2, 1.0 / 30 + 1e-9);
    EXPECT_TRUE(controller.canDelete());

    choose(items, QStringLiteral("Delete"));
    EXPECT_EQ(controller.segments()->count(), 1);
    const Json stored = fixture.metadata().at("timelineEdit").at("keptRanges");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0].at("durationSeconds").get<double>(), 1.5, 1.0 / 30);

    // Gaps between blocks are no menu's area.
    controller.undo();
    ASSERT_EQ(controller.segments()->count(), 2);
    EXPECT_TRUE(menuAt(firstEnd + 1).isEmpty());
}

TEST_F(TimelineControllerTest, SplitAtPlayheadIsOfferedOnlyWhereItCanSplit) {
    // At the segment's very start the playhead sits on its edge: no split there.
    const QVariantList atStart = menuAt(0);
    ASSERT_EQ(titles(atStart).size(), 3);
    EXPECT_FALSE(atStart[0].toMap().value(QStringLiteral("enabled")).toBool());
    const QVariantList inside = menuAt(300);
    EXPECT_TRUE(inside[0].toMap().value(QStringLiteral("enabled")).toBool());
    choose(inside, QStringLiteral("Split at Playhead"));
    EXPECT_EQ(controller.segments()->count(), 2);
}

TEST_F(TimelineControllerTest, ZoomTrackAddsMovesUndoesAndEditsARegion) {
    model->timeline()->removeAllZoomRegions();
    // A double click on empty track adds a region there and selects it.
    controller.zoomPressedWithCount(300, Qt::LeftButton, Qt::NoModifier, 1);
    controller.zoomReleased();
    controller.zoomPressedWithCount(300, Qt::LeftButton, Qt::NoModifier, 2);
    controller.zoomReleased();
    ASSERT_EQ(controller.zoomChips()->count(), 1);
    EXPECT_FALSE(controller.showsZoomHint());
    const ZoomRegion added = controller.regions().front();
    EXPECT_TRUE(controller.zoomChips()->value(0, QStringLiteral("selected")).toBool());
    const int undoDepth = model->timeline()->undoDepth();

    // Drag its body 60 pt to the right in steps: one undo step for the whole drag.
    const double middle = x((added.startTime + added.endTime) / 2);
    controller.zoomPressedWithCount(middle, Qt::LeftButton, Qt::NoModifier, 1);
    for (int step = 1; step <= 6; ++step) {
        controller.zoomDragged(middle + 10 * step);
    }
    controller.zoomReleased();
    EXPECT_EQ(model->timeline()->undoDepth(), undoDepth + 1);
    const ZoomRegion moved = controller.regions().front();
    EXPECT_NEAR(moved.startTime - added.startTime, 60.0 / 600 * seconds(), 0.02);
    const Json stored = fixture.metadata().at("timelineEdit").at("zoomRanges");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0].at("startTime").get<double>(), moved.startTime, 1e-9);

    controller.undo();
    EXPECT_NEAR(controller.regions().front().startTime, added.startTime, 1e-9);
    EXPECT_NEAR(fixture.metadata().at("timelineEdit").at("zoomRanges")[0].at("startTime").get<double>(),
                added.startTime, 1e-9);

    // A double click on the region opens the popover with its values; its edits reach the model.
    controller.zoomPressedWithCount(middle, Qt::LeftButton, Qt::NoModifier, 1);
    controller.zoomReleased();
    controller.zoomPressedWithCount(middle, Qt::LeftButton, Qt::NoModifier, 2);
    controller.zoomReleased();
    EXPECT_EQ(controller.popoverRegionID(), QString::fromStdString(added.id.toString()));
    EXPECT_TRUE(controller.popoverRegionExists());
    EXPECT_EQ(controller.popoverInitialLevel(), 2);
    EXPECT_FALSE(controller.popoverInitialManual());
    controller.commitZoomLevel(3.5);
    EXPECT_EQ(controller.regions().front().zoomLevel, 3.5);
    EXPECT_EQ(controller.zoomChips()->value(0, QStringLiteral("levelText")).toString(),
              QStringLiteral("3.5\u00D7"));
    controller.commitZoomMode(true);
    EXPECT_EQ(controller.regions().front().mode, ZoomMode::manual);
    EXPECT_EQ(fixture.metadata().at("timelineEdit").at("zoomRanges")[0].at("mode"), "manual");
    controller.removePopoverRegion();
    EXPECT_TRUE(controller.popoverRegionID().isEmpty());
    EXPECT_TRUE(controller.regions().empty());
}

// Two regions side by side: the drag's first step pushes against the neighbour and changes nothing, the
// later steps move away. Exactly one undo step, and undoing it restores the edit as it was before.
TEST_F(TimelineControllerTest, ADragWhoseFirstStepIsBlockedStillRecordsOneUndoStep) {
    model->timeline()->removeAllZoomRegions();
    ASSERT_TRUE(model->timeline()->makeZoomRegion(1.2)); // 0.2 to 2.2 s
    ASSERT_TRUE(model->timeline()->makeZoomRegion(2.7)); // 2.2 s to the end
    ASSERT_EQ(controller.regions().size(), 2u);
    const ClipTimelineEdit before = model->timelineEdit();
    const int depth = model->timeline()->undoDepth();
    const ZoomRegion first = controller.regions().front();
    const ZoomRegion second = controller.regions().back();
    ASSERT_NEAR(first.endTime, second.startTime, 1e-6) << "the regions must touch for this test";

    const double start = x((first.startTime + first.endTime) / 2);
    controller.zoomPressedWithCount(start, Qt::LeftButton, Qt::NoModifier, 1);
    controller.zoomDragged(start + 20); // into the neighbour: blocked
    EXPECT_EQ(model->timeline()->undoDepth(), depth);
    EXPECT_FALSE(controller.zoomTrack().didPushUndoForCurrentDrag());
    EXPECT_EQ(model->timelineEdit(), before);
    controller.zoomDragged(start - 40); // away: the first real change records the step
    EXPECT_TRUE(controller.zoomTrack().didPushUndoForCurrentDrag());
    EXPECT_NEAR(controller.regions().front().startTime, 0, 1e-9);
    controller.zoomDragged(start - 60);
    controller.zoomReleased();
    EXPECT_EQ(model->timeline()->undoDepth(), depth + 1);
    controller.undo();
    EXPECT_EQ(model->timelineEdit(), before);
}

TEST_F(TimelineControllerTest, NotifiesOnlyOnRealChanges) {
    QSignalSpy toolbar(&controller, &TimelineController::toolbarChanged);
    QSignalSpy playhead(&controller, &TimelineController::playheadChanged);
    QSignalSpy layout(&controller, &TimelineController::layoutChanged);
    QSignalSpy popover(&controller, &TimelineController::popoverChanged);
    QSignalSpy segmentsChanged(controller.segments(), &QAbstractItemModel::dataChanged);
    controller.relayout();
    controller.setTrackWidth(600);
    EXPECT_EQ(toolbar.count(), 0);
    EXPECT_EQ(playhead.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(popover.count(), 0);
    EXPECT_EQ(segmentsChanged.count(), 0);
    controller.setTrackWidth(500);
    EXPECT_EQ(segmentsChanged.count(), 1);
}

TEST_F(TimelineControllerTest, ToolbarFollowsTheModel) {
    controller.togglePlay();
    EXPECT_TRUE(controller.isPlaying());
    controller.togglePlay();
    EXPECT_FALSE(controller.isPlaying());

    model->playback()->seek(1.0);
    controller.split();
    model->playback()->seek(2.0);
    controller.split();
    ASSERT_EQ(controller.segments()->count(), 3);
    model->timeline()->selectSegment(0);
    EXPECT_FALSE(controller.canSelectPrevious());
    EXPECT_TRUE(controller.canSelectNext());
    controller.selectNext();
    EXPECT_EQ(model->timeline()->selectedSegmentPosition(), 1);
    EXPECT_TRUE(controller.canSelectPrevious());
    controller.selectPrevious();
    EXPECT_EQ(model->timeline()->selectedSegmentPosition(), 0);

    // One undo undoes one edit.
    const int depth = model->timeline()->undoDepth();
    controller.undo();
    EXPECT_EQ(model->timeline()->undoDepth(), depth - 1);
    EXPECT_EQ(controller.segments()->count(), 2);
    EXPECT_TRUE(controller.canRedo());
    controller.redo();
    EXPECT_EQ(controller.segments()->count(), 3);
    // Split pieces still play the whole recording: nothing to revert until a piece is deleted.
    EXPECT_FALSE(controller.canRevert());
    model->timeline()->selectSegment(1);
    controller.deleteSelected();
    EXPECT_EQ(controller.segments()->count(), 2);
    EXPECT_TRUE(controller.canRevert());
    controller.revert();
    EXPECT_EQ(controller.segments()->count(), 1);
    EXPECT_FALSE(controller.canRevert());
}

} // namespace
} // namespace qv
