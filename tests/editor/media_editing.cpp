// Cut editing with undo and redo, zoom regions and the stored edit, on fixture sessions.

#include "EditorTestSupport.h"

#include <cmath>

namespace qv {
namespace {

using test::EditorSession;

std::vector<std::pair<double, double>> ranges(const EditorViewModel& model) {
    std::vector<std::pair<double, double>> result;
    for (const ClipEditRange& r : model.timelineEdit().keptRanges) {
        result.emplace_back(r.startSeconds, r.durationSeconds);
    }
    return result;
}

std::vector<std::pair<double, double>> zooms(const EditorViewModel& model) {
    std::vector<std::pair<double, double>> result;
    for (const ZoomRange& z : model.timelineEdit().zoomRanges) {
        result.emplace_back(z.startTime, z.endTime);
    }
    return result;
}

struct CutTest : ::testing::Test {
    EditorSession editor;
    std::unique_ptr<EditorViewModel> model = editor.open(true);
    double source = model->sourceDurationSeconds();
};

TEST_F(CutTest, SplitLandsOnTheSnappedPlayhead) {
    struct Case {
        double playhead;
        double expectedFirstDuration; // nan: refused
    };
    const std::vector<Case> cases{
        {1.26, 38.0 / 30}, {1.0, 1.0}, {-0.01, NAN}, {0.0, NAN}, {source, NAN}, {1.0 / 90, NAN},
    };
    for (const Case& c : cases) {
        EditorSession fresh;
        auto m = fresh.open();
        m->playback()->seek(c.playhead);
        const bool split = m->timeline()->splitAtPlayhead();
        EXPECT_EQ(split, !std::isnan(c.expectedFirstDuration)) << c.playhead;
        if (split) {
            EXPECT_NEAR(m->timelineEdit().keptRanges[0].durationSeconds, c.expectedFirstDuration, 1e-9);
            EXPECT_EQ(m->statusMessage(), "Split added.");
            EXPECT_EQ(m->timeline()->selectedTimelineSegmentIndex(), 1);
        } else {
            EXPECT_EQ(m->errorMessage(), "The playhead must be inside a segment to add a split.");
            EXPECT_EQ(m->timelineEdit().keptRanges.size(), 1u);
            EXPECT_FALSE(test::readMetadata(fresh.session).contains("timelineEdit"));
        }
    }
}

TEST_F(CutTest, SplitUndoRedoAndTheStoredEdit) {
    const ClipTimelineEdit original = model->timelineEdit();
    const Json recording = test::readMetadata(editor.session);
    model->playback()->seek(1.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(0));
    EXPECT_EQ(model->statusMessage(), "Segment removed.");
    EXPECT_EQ(ranges(*model), (std::vector<std::pair<double, double>>{{1.0, source - 1.0}}));
    EXPECT_DOUBLE_EQ(model->currentTimeSeconds(), 0);
    EXPECT_FALSE(model->playback()->usesGpuSurface()) << "a cut clip plays the composed picture";
    EXPECT_FALSE(model->sceneEvaluator());

    Json stored = test::readMetadata(editor.session);
    EXPECT_EQ(stored["timelineEdit"], model->timelineEdit().toJson());
    for (const auto& [key, value] : recording.items()) {
        if (key != "timelineEdit" && key != "cursorEdit") {
            EXPECT_EQ(stored[key], value) << key;
        }
    }

    ASSERT_TRUE(model->timeline()->undo());
    EXPECT_EQ(model->statusMessage(), "Restored previous cut.");
    EXPECT_EQ(model->timelineEdit().keptRanges.size(), 2u);
    EXPECT_EQ(model->timeline()->redoStack().size(), 1u);
    ASSERT_TRUE(model->timeline()->redo());
    EXPECT_EQ(model->statusMessage(), "Reapplied cut.");
    EXPECT_EQ(model->timelineEdit().keptRanges.size(), 1u);
    ASSERT_TRUE(model->timeline()->undo());
    ASSERT_TRUE(model->timeline()->undo());
    EXPECT_EQ(model->timelineEdit(), original);
    EXPECT_TRUE(model->playback()->usesGpuSurface()) << "back to the unedited clip: live preview again";
    EXPECT_TRUE(model->sceneEvaluator());
    EXPECT_FALSE(model->timeline()->undo());
    EXPECT_EQ(model->timeline()->redoStack().size(), 2u);

    model->playback()->seek(2.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    EXPECT_TRUE(model->timeline()->redoStack().empty()) << "a new edit clears the redo stack";
}

TEST_F(CutTest, TheLastSegmentCannotBeRemovedAndFailuresKeepTheStatus) {
    model->playback()->seek(1.5);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    EXPECT_FALSE(model->timeline()->deleteSelectedSegment(7));
    EXPECT_EQ(model->errorMessage(), "The selected segment can't be removed.");
    EXPECT_EQ(model->statusMessage(), "Split added.");
    EXPECT_EQ(model->footerStatus(), EditorStatusState::error("The selected segment can't be removed."));
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(1));
    EXPECT_FALSE(model->canDeleteSelectedSegment());
    EXPECT_FALSE(model->hasSegmentAfterSelection());
    EXPECT_FALSE(model->timeline()->deleteSelectedSegment(0));
    EXPECT_EQ(model->timelineEdit().keptRanges.size(), 1u);
}

TEST_F(CutTest, RevertRemovesCutsAndZoomsInOneUndoStep) {
    EXPECT_FALSE(model->timeline()->revertAllEdits()) << "zoom regions alone are no edit to revert";
    EXPECT_FALSE(model->canRevertAllEdits());
    model->playback()->seek(1.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(1));
    const ClipTimelineEdit edited = model->timelineEdit();
    EXPECT_TRUE(model->canRevertAllEdits());
    ASSERT_TRUE(model->timeline()->revertAllEdits());
    EXPECT_EQ(model->statusMessage(), "Removed all cuts.");
    EXPECT_EQ(ranges(*model), (std::vector<std::pair<double, double>>{{0, source}}));
    EXPECT_TRUE(model->timelineEdit().zoomRanges.empty());
    EXPECT_FALSE(test::readMetadata(editor.session).contains("timelineEdit"));
    ASSERT_TRUE(model->timeline()->undo());
    EXPECT_EQ(model->timelineEdit(), edited);
}

TEST_F(CutTest, SegmentSelectionSeeks) {
    model->playback()->seek(1.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->selectSegment(0));
    EXPECT_DOUBLE_EQ(model->currentTimeSeconds(), 0);
    EXPECT_TRUE(model->hasSegmentAfterSelection());
    ASSERT_TRUE(model->timeline()->selectNextSegment());
    EXPECT_DOUBLE_EQ(model->currentTimeSeconds(), 1.0);
    EXPECT_EQ(model->timeline()->selectedSegmentPosition(), 1);
    EXPECT_FALSE(model->timeline()->selectNextSegment());
    EXPECT_FALSE(model->timeline()->selectSegment(2));
    EXPECT_FALSE(model->timeline()->selectSegment(-1));
}

TEST_F(CutTest, DerivedFlagsNotifyOnlyOnChange) {
    int splitSignals = 0;
    int undoSignals = 0;
    QObject::connect(model.get(), &EditorViewModel::canSplitAtPlayheadChanged, [&] { ++splitSignals; });
    QObject::connect(model.get(), &EditorViewModel::canUndoChanged, [&] { ++undoSignals; });
    model->playback()->seek(1.0); // can split: false -> true
    model->playback()->seek(1.5); // stays true
    EXPECT_EQ(splitSignals, 1);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(1));
    EXPECT_EQ(undoSignals, 1);
}

struct ZoomTest : ::testing::Test {
    EditorSession editor{"--seconds 10 --no-webcam --no-audio"};
    std::unique_ptr<EditorViewModel> model;

    void SetUp() override {
        model = editor.open(true);
        model->timeline()->removeAllZoomRegions(); // start from no regions, authored
        model->timeline()->setUndoStack({});
    }
};

TEST_F(ZoomTest, AddFindsRoomBetweenNeighbours) {
    ASSERT_TRUE(model->timeline()->addZoom(5));
    EXPECT_EQ(zooms(*model), (std::vector<std::pair<double, double>>{{4, 6}}));
    const ZoomRange made = model->timelineEdit().zoomRanges[0];
    EXPECT_EQ(made.zoomLevel, 2.0);
    EXPECT_EQ(made.mode, ZoomMode::automatic);
    EXPECT_EQ(made.manualTarget, (Point{0.5, 0.5}));
    EXPECT_FALSE(made.isAuto);
    EXPECT_EQ(model->timeline()->selectedZoomRegionID(), made.id);
    ASSERT_TRUE(model->timeline()->addZoom(5)) << "pressed again: removes it";
    EXPECT_TRUE(zooms(*model).empty());
    EXPECT_EQ(model->timeline()->selectedZoomRegionID(), std::nullopt);

    ASSERT_TRUE(model->timeline()->addZoom(0.3));
    ASSERT_TRUE(model->timeline()->addZoom(9.5));
    EXPECT_EQ(zooms(*model), (std::vector<std::pair<double, double>>{{0, 1.3}, {8.5, 10}}));
    model->timeline()->removeAllZoomRegions();

    ASSERT_TRUE(model->timeline()->makeZoomRegion(4)); // [3, 5]
    ASSERT_TRUE(
        model->timeline()->resizeZoomRegion(model->timelineEdit().zoomRanges[0].id, 3, 4.9, false).changed);
    ASSERT_TRUE(model->timeline()->addZoom(5));
    EXPECT_EQ(zooms(*model).back(), (std::pair<double, double>{4.9, 6}));
    ASSERT_TRUE(
        model->timeline()->resizeZoomRegion(model->timelineEdit().zoomRanges[1].id, 5.05, 8, false).changed);
    const std::size_t undoDepth = model->timeline()->undoStack().size();
    EXPECT_FALSE(model->timeline()->addZoom(4.95)) << "0.15 s of room";
    EXPECT_EQ(model->timeline()->undoStack().size(), undoDepth);
}

TEST_F(ZoomTest, AddMapsThroughTheCuts) {
    model->playback()->seek(1.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    model->playback()->seek(3.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(1)); // source 1..3 cut: edited 1 shows source 3
    ASSERT_TRUE(model->timeline()->addZoom(3.0));             // source 5
    EXPECT_EQ(zooms(*model), (std::vector<std::pair<double, double>>{{4, 6}}));
}

TEST_F(ZoomTest, MoveStopsAtNeighboursAndTheSource) {
    ASSERT_TRUE(model->timeline()->makeZoomRegion(3)); // [2, 4]
    const Uuid a = model->timelineEdit().zoomRanges[0].id;
    ASSERT_TRUE(model->timeline()->makeZoomRegion(7)); // [6, 8]
    const std::size_t depth = model->timeline()->undoStack().size();

    auto step = model->timeline()->moveZoomRegion(a, true, 5);
    EXPECT_TRUE(step.changed);
    EXPECT_TRUE(step.recordedUndo);
    EXPECT_EQ(zooms(*model)[0], (std::pair<double, double>{4, 6}));
    EXPECT_EQ(model->timeline()->undoStack().size(), depth + 1);

    // Up against the neighbour: the first step of a new drag changes nothing and records nothing, and
    // says so, so the drag asks again on its next step.
    step = model->timeline()->moveZoomRegion(a, true, 1);
    EXPECT_FALSE(step.changed);
    EXPECT_FALSE(step.recordedUndo);
    EXPECT_EQ(model->timeline()->undoStack().size(), depth + 1);
    step = model->timeline()->moveZoomRegion(a, true, -10);
    EXPECT_TRUE(step.recordedUndo);
    EXPECT_EQ(zooms(*model)[0], (std::pair<double, double>{0, 2}));
    EXPECT_FALSE(model->timeline()->moveZoomRegion(a, false, 0.0005).changed);
    EXPECT_FALSE(model->timeline()->moveZoomRegion(a, true, NAN).changed);
    EXPECT_FALSE(model->timeline()->moveZoomRegion(Uuid::random(), true, 1).changed);
}

TEST_F(ZoomTest, ResizeKeepsTheMinimumLengthAndLimits) {
    ASSERT_TRUE(model->timeline()->makeZoomRegion(5)); // [4, 6]
    const Uuid r = model->timelineEdit().zoomRanges[0].id;
    model->timeline()->resizeZoomRegion(r, 4, 4.1, false);
    EXPECT_EQ(zooms(*model)[0], (std::pair<double, double>{4, 4.2}));
    model->timeline()->resizeZoomRegion(r, std::nullopt, 6, false);
    model->timeline()->resizeZoomRegion(r, 5.9, std::nullopt, false);
    EXPECT_NEAR(zooms(*model)[0].first, 5.8, 1e-9);
    ASSERT_TRUE(model->timeline()->makeZoomRegion(8)); // [7, 9]: the right limit of the first region
    model->timeline()->resizeZoomRegion(r, 3, 8.5, false);
    EXPECT_EQ(zooms(*model)[0], (std::pair<double, double>{3, 7}));
    const auto step = model->timeline()->resizeZoomRegion(r, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(step.recordedUndo) << "a resize step asked for its undo step records it";
    EXPECT_FALSE(model->timeline()->resizeZoomRegion(r, NAN, std::nullopt, true).changed);
}

TEST_F(ZoomTest, LevelModeTargetAndRefusedValues) {
    ASSERT_TRUE(model->timeline()->makeZoomRegion(5));
    const Uuid id = model->timelineEdit().zoomRanges[0].id;
    EXPECT_FALSE(model->timeline()->setZoomLevel(NAN, id));
    EXPECT_FALSE(model->timeline()->setZoomLevel(INFINITY, id));
    ASSERT_TRUE(model->timeline()->setZoomLevel(3.5, id));
    EXPECT_EQ(model->timelineEdit().zoomRanges[0].zoomLevel, 3.5);
    EXPECT_EQ(model->timeline()->setZoomTarget({1.4, -0.2}, id, true).changed, true);
    EXPECT_EQ(model->timelineEdit().zoomRanges[0].manualTarget, (Point{1, 0}));
    EXPECT_FALSE(model->timeline()->setZoomTarget({NAN, 0.5}, id, true).changed);
    ASSERT_TRUE(model->timeline()->setZoomRegionMode(ZoomMode::manual, id));
    EXPECT_FALSE(model->timeline()->setZoomRegionMode(ZoomMode::manual, id));
    EXPECT_EQ(model->timelineEdit().zoomRanges[0].manualTarget, (Point{1, 0}));
    // The stored edit survives as JSON after every one of these.
    EXPECT_EQ(test::readMetadata(editor.session)["timelineEdit"], model->timelineEdit().toJson());

    model->playback()->seek(5);
    ASSERT_TRUE(model->timeline()->manualZoomRegionAtPlayhead());
    EXPECT_EQ(model->timeline()->manualZoomRegionAtPlayhead()->id, id);

    ASSERT_TRUE(model->timeline()->undo());
    EXPECT_EQ(model->statusMessage(), "Restored previous cut.");
    EXPECT_EQ(model->timelineEdit().zoomRanges[0].mode, ZoomMode::automatic);
}

TEST_F(ZoomTest, RemovingEveryRegionIsStoredAsAuthored) {
    EXPECT_FALSE(model->timeline()->removeAllZoomRegions()) << "empty: nothing, no undo step";
    EXPECT_TRUE(model->timeline()->undoStack().empty());
    const Json stored = test::readMetadata(editor.session)["timelineEdit"];
    EXPECT_EQ(stored["zoomRanges"], Json::array());
    EXPECT_EQ(stored["zoomRangesAuthored"], true);
    ASSERT_TRUE(model->timeline()->regenerateAutoZoomRegions());
    EXPECT_FALSE(model->timelineEdit().zoomRanges.empty());
    EXPECT_TRUE(model->timelineEdit().zoomRanges[0].isAuto);
    EXPECT_TRUE(model->timelineEdit().zoomRangesAuthored);
}

TEST_F(ZoomTest, ScreenContentRect) {
    struct Case {
        BackgroundStyle style;
        double padding;
        Rect expected;
    };
    for (const Case& c : std::vector<Case>{{BackgroundStyle::solidInk, 0.1, Rect(0.1, 0.1, 0.8, 0.8)},
                                           {BackgroundStyle::solidInk, 0.5, Rect(0.2, 0.2, 0.6, 0.6)},
                                           {BackgroundStyle::none, 0.1, Rect(0, 0, 1, 1)}}) {
        PreviewConfiguration configuration = model->presentation()->configuration();
        configuration.backgroundStyle = c.style;
        configuration.backgroundPadding = c.padding; // not normalised: the rect clamps itself
        model->presentation()->setConfiguration(configuration);
        const Rect r = model->presentation()->screenContentRect();
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
}

TEST_F(ZoomTest, PointerFilesAreParsedOncePerSession) {
    ASSERT_TRUE(model->timeline()->makeZoomRegion(5));
    const Uuid id = model->timelineEdit().zoomRanges[0].id;
    const int cursorReads = model->pointerCache().cursorReads();
    const int inputReads = model->pointerCache().inputReads();
    for (int i = 0; i < 20; ++i) {
        model->timeline()->moveZoomRegion(id, i == 0, i % 2 == 0 ? 0.1 : -0.1);
    }
    EXPECT_EQ(model->pointerCache().cursorReads(), cursorReads);
    EXPECT_EQ(model->pointerCache().inputReads(), inputReads);
    test::writeTextFile(editor.session / "input.json", "[]"); // a changed file is read again
    model->timeline()->moveZoomRegion(id, false, 0.1);
    EXPECT_EQ(model->pointerCache().inputReads(), inputReads + 1);
}

} // namespace
} // namespace qv
