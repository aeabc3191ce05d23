// The timeline's pure rules from tables: time texts, strip geometry, ruler, waveform bars, scrubbing and
// menu seeks, press routing, zoom regions and chips.

#include "editor_ui/TimelineLayout.h"
#include "tests/support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

using test::kInf;
using test::kNaN;

TEST(TimelineTimeText, PlaybackTime) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {0.5, "00:00"},
        {0.999, "00:00"},
        {1, "00:01"},
        {59.9, "00:59"},
        {60, "01:00"},
        {3725, "62:05"},
        {-3, "00:00"},
        {-0.5, "00:00"},
        {kNaN, "00:00"},
        {kInf, "00:00"},
        {-kInf, "00:00"},
        {-1e300, "00:00"},
        // Saturates instead of overflowing: the largest whole second count, 9223372036854775807.
        {1e300, "153722867280912930:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatPlaybackTime(c.seconds), c.text) << c.seconds;
    }
}

TEST(TimelineTimeText, RulerTime) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},     {3.5, "0:03"}, {59.99, "0:59"}, {65, "1:05"},
                 {3725, "62:05"}, {-5, "0:00"},  {kNaN, "0:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatRulerTime(c.seconds), c.text) << c.seconds;
    }
}

TEST(TimelineTimeText, SaturatingWholeSeconds) {
    EXPECT_EQ(saturatingWholeSeconds(59.9), 59);
    EXPECT_EQ(saturatingWholeSeconds(-59.9), -59);
    EXPECT_EQ(saturatingWholeSeconds(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturatingWholeSeconds(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturatingWholeSeconds(kNaN), 0);
}

TEST(TimelineScaleRules, WidthAndDurationFloors) {
    const TimelineScale scale = TimelineScale::of(0, 0, 1.0 / 60);
    EXPECT_EQ(scale.width, 1);
    EXPECT_DOUBLE_EQ(scale.duration, 1.0 / 60);
    EXPECT_EQ(TimelineScale::of(500, 10, 1.0 / 60).duration, 10);
    const TimelineScale none = TimelineScale::of(500, 0, 0);
    EXPECT_EQ(none.position(5), 0);
    EXPECT_EQ((TimelineScale{500, 10}.position(20)), 500);
    EXPECT_EQ((TimelineScale{500, 10}.position(-2)), 0);
}

TEST(TimelineStripGeometry, SegmentBlocks) {
    const TimelineScale scale{500, 10};
    // Two segments of 4 and 6 s: a 2 pt gap between them.
    EXPECT_EQ(segmentBlockSpan(0, 4, true, false, scale), (TimelineSpan{0, 199}));
    EXPECT_EQ(segmentBlockSpan(4, 6, false, true, scale), (TimelineSpan{201, 299}));
    // A single segment has no gap halves.
    EXPECT_EQ(segmentBlockSpan(0, 10, true, true, scale), (TimelineSpan{0, 500}));
    // Shorter than a point: 2 pt less its gap halves, never below 1.
    EXPECT_EQ(segmentBlockSpan(5, 0.001, false, false, scale), (TimelineSpan{251, 1}));
    EXPECT_EQ(segmentBlockSpan(0, 0.001, true, false, scale), (TimelineSpan{0, 1}));
    EXPECT_EQ(segmentBlockSpan(9.999, 0.001, false, true, scale).width, 1);
    // No length: every block at 0, 2 pt before the gap.
    EXPECT_EQ(segmentBlockSpan(3, 4, true, true, TimelineScale{500, 0}), (TimelineSpan{0, 2}));
    EXPECT_EQ(segmentBlockTop(), 10);
}

TEST(TimelineStripGeometry, SpanContainsLeavesTheMaximumEdgeOut) {
    const TimelineSpan span{10, 20};
    EXPECT_TRUE(span.contains(10));
    EXPECT_TRUE(span.contains(29.9));
    EXPECT_FALSE(span.contains(30));
    EXPECT_FALSE(span.contains(9.99));
}

TEST(TimelineStripGeometry, PlayheadMarker) {
    const TimelineScale scale{500, 10};
    EXPECT_EQ(playheadMarkerLeft(0, scale), 0); // its 2 pt line at 3 to 5 pt
    EXPECT_EQ(playheadMarkerLeft(5, scale), 246);
    EXPECT_EQ(playheadMarkerLeft(10, scale), 492);
    EXPECT_EQ(playheadMarkerLeft(3, TimelineScale{500, 0}), 0);
    EXPECT_EQ(playheadMarkerLeft(3, TimelineScale{4, 10}), 0);
}

TEST(TimelineRuler, WorkedExamples) {
    const struct {
        double duration;
        double width;
        std::vector<std::string> labels;
        std::vector<double> minor;
    } cases[] = {
        {65, 600, {"0:00", "0:15", "0:30", "0:45", "1:05"}, {7.5, 22.5, 37.5, 51.667, 58.333}},
        {10, 300, {"0:00", "0:05", "0:10"}, {2.5, 7.5}},
        {3.5, 120, {"0:00", "0:03"}, {1.75}},
        {0.5, 400, {"0:00", "0:00"}, {0.25}},
        {0, 400, {}, {}},
    };
    for (const auto& c : cases) {
        const auto labels = rulerLabelTimes(c.duration, c.width);
        std::vector<std::string> texts;
        for (const double t : labels) {
            texts.push_back(formatRulerTime(t));
        }
        EXPECT_EQ(texts, c.labels) << c.duration << " s in " << c.width;
        const auto minor = rulerMinorTickTimes(labels, c.duration);
        ASSERT_EQ(minor.size(), c.minor.size()) << c.duration;
        for (std::size_t i = 0; i < minor.size(); ++i) {
            EXPECT_NEAR(minor[i], c.minor[i], 0.001) << c.duration << " tick " << i;
        }
    }
    // 1:00 sits less than 56 pt before the end label, so it gives way; the end label stays.
    EXPECT_EQ(rulerTickCandidates(65, 600), (std::vector<double>{0, 15, 30, 45, 60, 65}));
    // A multiple that hits the length exactly is not repeated.
    EXPECT_EQ(rulerTickCandidates(10, 300), (std::vector<double>{0, 5, 10}));
    // Very long clips use ten-minute steps.
    EXPECT_EQ(rulerTickCandidates(7200, 300)[1], 600);
}

TEST(TimelineRuler, LabelsStayInside) {
    EXPECT_EQ(rulerLabelCentre(0, TimelineScale{600, 65}), 18);
    EXPECT_EQ(rulerLabelCentre(65, TimelineScale{600, 65}), 582);
    EXPECT_EQ(rulerLabelCentre(30, TimelineScale{600, 60}), 300);
    // Narrower than 36 pt: every label at 18.
    EXPECT_EQ(rulerLabelCentre(0, TimelineScale{30, 10}), 18);
    EXPECT_EQ(rulerLabelCentre(10, TimelineScale{30, 10}), 18);
}

TEST(TimelineWaveform, BarsArePeaksOfTheSegmentsSlices) {
    const std::vector<float> samples{0.1f, 0.9f, 0.2f, 0.0f, 0.5f, 0.4f, 0.3f, 1.0f};
    // The whole source in 8 pt: four bars of two samples each.
    auto bars = waveformBars(samples.data(), samples.size(), 0, 8, 8, 8, 10);
    ASSERT_EQ(bars.size(), 4u);
    const double heights[] = {9, 2, 5, 10};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bars[i].x, 2.0 * static_cast<double>(i));
        EXPECT_NEAR(bars[i].height, heights[i], 1e-5);
    }
    // The second half of the source: samples 4..7.
    bars = waveformBars(samples.data(), samples.size(), 4, 8, 8, 4, 10);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_NEAR(bars[0].height, 5, 1e-5);
    EXPECT_NEAR(bars[1].height, 10, 1e-5);
    // Silence draws 1 pt dots.
    const std::vector<float> silent(4, 0.0f);
    bars = waveformBars(silent.data(), silent.size(), 0, 4, 4, 8, 10);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[3].height, 1);
    // More bars than samples: bars without a slice are left out.
    bars = waveformBars(samples.data(), 2, 0, 8, 8, 20, 10);
    EXPECT_EQ(bars.size(), 2u);
    // Nothing without samples, without a source length or for an empty stretch.
    EXPECT_TRUE(waveformBars(samples.data(), 0, 0, 8, 8, 8, 10).empty());
    EXPECT_TRUE(waveformBars(samples.data(), samples.size(), 0, 8, 0, 8, 10).empty());
    EXPECT_TRUE(waveformBars(samples.data(), samples.size(), 5, 5, 8, 8, 10).empty());
    // A start that is not a number counts from the first sample, an infinite end stops at the last.
    EXPECT_EQ(waveformBars(samples.data(), samples.size(), kNaN, kInf, 8, 8, 10).size(), 4u);
}

TEST(TimelineScrub, SnapsToTheStep) {
    // 1.05 s is 31.5 steps of 1/30 s: the half step goes up.
    EXPECT_NEAR(scrubTime(10.5, TimelineScale{300, 30}, 1.0 / 60), 32.0 / 30, 1e-12);
    EXPECT_NEAR(scrubTime(10.5, TimelineScale{300, 30}, 0.05), 1.05, 1e-12);
    EXPECT_EQ(scrubTime(-40, TimelineScale{300, 30}, 1.0 / 60), 0);
    EXPECT_NEAR(scrubTime(900, TimelineScale{300, 30}, 1.0 / 60), 30, 1e-12);
    EXPECT_EQ(scrubTime(10, TimelineScale{0, 30}, 1.0 / 60), 0);
}

TEST(TimelineScrub, SegmentMenuSeekStaysInsideTheSegment) {
    const double frame = 1.0 / 60;
    // At the far right of a 2 s segment starting at 4 s: at most half a frame before its end.
    const double right = segmentMenuSeekTime(4, 2, 100, 100, frame);
    EXPECT_LE(right, 6 - frame / 2 + 1e-12);
    EXPECT_GE(right, 4);
    // In the middle: the clicked frame.
    EXPECT_NEAR(segmentMenuSeekTime(4, 2, 50, 100, frame), 5, 1e-12);
    // Left of the area: its start.
    EXPECT_EQ(segmentMenuSeekTime(4, 2, -10, 100, frame), 4);
    // A segment shorter than a frame: the snapped frame lies past it, so half the segment before its end.
    EXPECT_NEAR(segmentMenuSeekTime(4, 0.04, 100, 100, 0.05), 4.02, 1e-12);
    // Snapped back before the segment's start: its start.
    EXPECT_EQ(segmentMenuSeekTime(4, 0.01, 100, 100, 0.05), 4);
    // No width: the start.
    EXPECT_EQ(segmentMenuSeekTime(4, 2, 10, 0, frame), 4);
}

TEST(TimelineToolbarRules, PreviousSegment) {
    const struct {
        bool rendering, uploading;
        std::optional<int> position;
        bool enabled;
    } cases[] = {{false, false, std::nullopt, false},
                 {false, false, 0, false},
                 {false, false, 1, true},
                 {true, false, 2, false},
                 {false, true, 2, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(canSelectPreviousSegment(c.rendering, c.uploading, c.position), c.enabled);
    }
}

TEST(TimelineBridges, TrackPressRouting) {
    EXPECT_EQ(routeTrackPress(TimelinePointerButton::left, false), TrackPressRoute::scrub);
    EXPECT_EQ(routeTrackPress(TimelinePointerButton::left, true), TrackPressRoute::segmentMenu);
    EXPECT_EQ(routeTrackPress(TimelinePointerButton::right, false), TrackPressRoute::segmentMenu);
    EXPECT_EQ(routeTrackPress(TimelinePointerButton::right, true), TrackPressRoute::segmentMenu);
    EXPECT_EQ(routeTrackPress(TimelinePointerButton::other, false), TrackPressRoute::none);
}

ZoomRange range(double start, double end, double level = 2) {
    ZoomRange r;
    r.id = Uuid::random();
    r.startTime = start;
    r.endTime = end;
    r.zoomLevel = level;
    return r;
}

TEST(TimelineZoomRegions, OnlyRangesWithEditedTimesShow) {
    const std::vector<ClipEditRange> kept{{2, 3, 1}, {8, 2, 2}}; // 2–5 s, then 8–10 s at double speed
    EXPECT_EQ(zoomTrackEditedTime(3, kept), 1);
    EXPECT_EQ(zoomTrackEditedTime(9, kept), 3.5);
    EXPECT_EQ(zoomTrackEditedTime(10, kept), 4);
    EXPECT_FALSE(zoomTrackEditedTime(1, kept));  // before the first range
    EXPECT_FALSE(zoomTrackEditedTime(6, kept));  // in the cut
    EXPECT_FALSE(zoomTrackEditedTime(11, kept)); // past the end
    EXPECT_FALSE(zoomTrackEditedTime(kNaN, kept));
    // Rates outside [0.2, 5] are clamped, a non-finite one counts as 1.
    EXPECT_DOUBLE_EQ(*zoomTrackEditedTime(4, {{0, 10, 100}}), 0.8);
    EXPECT_DOUBLE_EQ(*zoomTrackEditedTime(1, {{0, 10, 0}}), 5);
    EXPECT_EQ(zoomTrackEditedTime(4, {{0, 10, kNaN}}), 4);

    const std::vector<ZoomRange> ranges{range(3, 4, 1.5), range(1, 3), range(4, 6), range(kNaN, 4)};
    const auto regions = zoomRegions(ranges, kept);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].id, ranges[0].id);
    EXPECT_EQ(regions[0].startTime, 1);
    EXPECT_EQ(regions[0].endTime, 2);
    EXPECT_EQ(regions[0].zoomLevel, 1.5);
}

TEST(TimelineZoomRegions, ChipShowsByWidth) {
    const TimelineScale scale{1000, 1000}; // one point a second
    const struct {
        double width;
        bool handles, icon, level, length;
    } cases[] = {
        {20, false, false, false, false},
        {24, false, false, false, false},
        {25, false, true, false, false},
        // 40 pt is not wider than 48: the icon without the level, as the rule says.
        {40, false, true, false, false},
        {44, false, true, false, false},
        {45, true, true, false, false},
        {48, true, true, false, false},
        {49, true, true, true, false},
        {96, true, true, true, false},
        {100, true, true, true, true},
    };
    for (const auto& c : cases) {
        const ZoomChipLayout chip = zoomChipLayout(100, 100 + c.width, scale);
        EXPECT_EQ(chip.span, (TimelineSpan{100, c.width}));
        EXPECT_EQ(chip.showsHandles, c.handles) << c.width;
        EXPECT_EQ(chip.showsIcon, c.icon) << c.width;
        EXPECT_EQ(chip.showsLevel, c.level) << c.width;
        EXPECT_EQ(chip.showsLength, c.length) << c.width;
    }
    EXPECT_EQ(zoomChipLayout(5, 5, scale).span.width, 2);
    EXPECT_EQ(zoomChipLayout(5, 8, TimelineScale{500, 0}).span, (TimelineSpan{0, 2}));
}

TEST(TimelineZoomRegions, Texts) {
    EXPECT_EQ(formatZoomChipLevel(2), "2\u00D7");
    EXPECT_EQ(formatZoomChipLevel(1.5), "1.5\u00D7");
    EXPECT_EQ(formatZoomChipLevel(2.25), "2.2\u00D7");
    EXPECT_EQ(formatZoomChipLength(2), "2.0s");
    EXPECT_EQ(formatZoomChipLength(0.35), "0.3s");
    EXPECT_EQ(formatZoomPopoverLevel(2), "2.0x");
    EXPECT_EQ(formatZoomPopoverLevel(1.1), "1.1x");
}

} // namespace
} // namespace qv
