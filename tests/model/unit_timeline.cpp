#include "model/ClipTimelineEdit.h"
#include "model/Math.h"
#include "tests/support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace qv {
namespace {

using test::kInf;
using test::kNaN;
using Ranges = std::vector<ClipEditRange>;

ClipTimelineEdit editOf(Ranges ranges) {
    ClipTimelineEdit edit;
    edit.keptRanges = std::move(ranges);
    return edit;
}

ZoomRange zoom(double start, double end, const char* id) {
    ZoomRange z;
    z.id = *Uuid::parse(id);
    z.startTime = start;
    z.endTime = end;
    z.zoomLevel = 2;
    z.mode = ZoomMode::manual;
    z.manualTarget = {0.25, 0.75};
    return z;
}

std::string describe(const std::optional<ClipTimelineEdit>& edit) {
    if (!edit) {
        return "none";
    }
    return edit->toJson()["keptRanges"].dump();
}

} // namespace

TEST(ClipTimelineEdit, Normalisation) {
    struct Case {
        const char* name;
        Ranges in;
        double duration;
        double minimum;
        std::optional<Ranges> out;
    };
    const Case cases[] = {
        {"zero duration", {{0, 5, 1}}, 0, 0, std::nullopt},
        {"negative duration", {{0, 5, 1}}, -3, 0, std::nullopt},
        {"duration of epsilon", {{0, 5, 1}}, 1e-6, 0, std::nullopt},
        {"NaN duration", {{0, 5, 1}}, kNaN, 0, std::nullopt},
        {"no ranges", {}, 10, 0, std::nullopt},
        {"all beyond the end, no minimum", {{10, 5, 1}, {12, 1, 1}}, 10, 0, Ranges{}},
        {"all beyond the end, with minimum", {{10, 5, 1}}, 10, 1.0 / 30, std::nullopt},
        {"negative start keeps its length", {{-2, 3, 1}}, 10, 0, Ranges{{0, 3, 1}}},
        {"past the end is shortened", {{8, 5, 1}}, 10, 0, Ranges{{8, 2, 1}}},
        {"rate clamps",
         {{0, 1, 0.1}, {2, 1, 7}, {4, 1, kInf}, {6, 1, kNaN}},
         10,
         0,
         Ranges{{0, 1, 0.2}, {2, 1, 5}, {4, 1, 1}, {6, 1, 1}}},
        {"tiny range dropped", {{0, 0.0000005, 1}, {1, 2, 1}}, 10, 0, Ranges{{1, 2, 1}}},
        {"touching ranges stay apart", {{5, 5, 1}, {0, 5, 1}}, 10, 0, Ranges{{0, 5, 1}, {5, 5, 1}}},
        {"overlap by epsilon stays apart",
         {{0, 5, 1}, {5 - 0x1p-20, 5, 1}},
         10,
         0,
         Ranges{{0, 5, 1}, {5 - 0x1p-20, 5, 1}}},
        {"overlap merges", {{0, 6, 1}, {5, 5, 1}}, 10, 0, Ranges{{0, 10, 1}}},
        {"contained range merges", {{0, 8, 1}, {2, 3, 1}}, 10, 0, Ranges{{0, 8, 1}}},
        {"overlap at different rates survives", {{0, 6, 1}, {5, 5, 2}}, 10, 0, Ranges{{0, 6, 1}, {5, 5, 2}}},
        {"rates equal after clamping merge", {{0, 6, 9}, {5, 5, 5}}, 10, 0, Ranges{{0, 10, 5}}},
        {"same start: shorter first, then merged",
         {{2, 5, 1}, {2, 1, 2}, {2, 3, 2}},
         10,
         0,
         Ranges{{2, 3, 2}, {2, 5, 1}}},
        {"minimum refuses a short range", {{0, 0.01, 1}, {1, 5, 1}}, 10, 1.0 / 30, std::nullopt},
        {"minimum met", {{0, 0.5, 1}, {1, 5, 1}}, 10, 1.0 / 30, Ranges{{0, 0.5, 1}, {1, 5, 1}}},
    };
    ClipTimelineEdit base;
    base.zoomRanges = {zoom(20, 30, "00000000-0000-4000-8000-000000000001")};
    base.zoomRangesAuthored = true;
    base.motionBlur = {0.5, 4};
    for (const auto& c : cases) {
        ClipTimelineEdit edit = base;
        edit.keptRanges = c.in;
        const auto result = edit.normalized(c.duration, c.minimum);
        if (!c.out) {
            EXPECT_FALSE(result.has_value()) << c.name << ": " << describe(result);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->keptRanges, *c.out) << c.name << ": " << describe(result);
        // Normalisation leaves everything but the kept ranges alone.
        EXPECT_EQ(result->zoomRanges, base.zoomRanges) << c.name;
        EXPECT_EQ(result->motionBlur, base.motionBlur) << c.name;
        EXPECT_TRUE(result->zoomRangesAuthored) << c.name;
    }
}

TEST(ClipTimelineEdit, Identity) {
    const auto identity = ClipTimelineEdit::identity(10);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->keptRanges, (Ranges{{0, 10, 1}}));
    EXPECT_EQ(identity->motionBlur, (MotionBlurConfig{1.0, 16}));
    EXPECT_FALSE(identity->zoomRangesAuthored);
    EXPECT_FALSE(ClipTimelineEdit::identity(1e-6));
    EXPECT_FALSE(ClipTimelineEdit::identity(kNaN));

    struct Case {
        Ranges ranges;
        double duration;
        bool identity;
    };
    const Case cases[] = {
        {{{0, 4, 1}, {4, 6, 1}}, 10, true},
        {{{0, 4, 1}, {4 + 5e-7, 6, 1}}, 10, true},
        {{{0, 9.9, 1}}, 10, false},
        {{}, 10, false},
        {{}, 0, true},
        {{{0, 10, 2}}, 10, false},
        {{{4, 6, 1}, {0, 4, 1}}, 10, false}, // out of order
        {{{0, 10, kInf}}, 10, true},         // a non-finite rate counts as 1
        {{{0, 1e-7, 1}}, 0, true},
        {{{0, 1, 1}}, 0, false},
        {{{0, 1, 1}}, kNaN, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editOf(c.ranges).isIdentity(c.duration), c.identity)
            << describe(editOf(c.ranges)) << " over " << c.duration;
    }
}

TEST(ClipTimelineEdit, Split) {
    struct Case {
        const char* name;
        Ranges in;
        double at;
        double minimum;
        std::optional<Ranges> out;
    };
    const double frame = 1.0 / 30;
    const Case cases[] = {
        {"middle", {{0, 10, 1}}, 4, frame, Ranges{{0, 4, 1}, {4, 6, 1}}},
        {"too close to the start", {{0, 10, 1}}, 0.01, frame, std::nullopt},
        {"too close to the end", {{0, 10, 1}}, 9.99, frame, std::nullopt},
        {"at a boundary with no minimum", {{0, 4, 1}, {4, 6, 1}}, 4, 0, Ranges{{0, 4, 1}, {4, 6, 1}}},
        {"rate 2 doubles the source offset", {{2, 8, 2}}, 1.5, frame, Ranges{{2, 3, 2}, {5, 5, 2}}},
        {"second segment", {{0, 2, 1}, {5, 5, 1}}, 3, frame, Ranges{{0, 2, 1}, {5, 1, 1}, {6, 4, 1}}},
        {"another range below the minimum", {{0, 0.01, 1}, {1, 5, 1}}, 2, frame, std::nullopt},
        {"past the end splits the last at its end", {{0, 10, 1}}, 50, 0, Ranges{{0, 10, 1}}},
        {"negative time", {{0, 10, 1}}, -1, frame, std::nullopt},
        {"non-finite time", {{0, 10, 1}}, kNaN, 0, std::nullopt},
        {"no ranges", {}, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = editOf(c.in).splittingRange(c.at, 10, c.minimum);
        if (!c.out) {
            EXPECT_FALSE(result.has_value()) << c.name << ": " << describe(result);
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->keptRanges, *c.out) << c.name << ": " << describe(result);
        }
    }
}

TEST(ClipTimelineEdit, RemovalClipsZoomRangesWithNewIdsForLaterPieces) {
    ClipTimelineEdit edit = editOf({{0, 3, 1}, {3, 2, 1}, {5, 5, 1}});
    edit.zoomRanges = {zoom(6, 8, "00000000-0000-4000-8000-00000000000A"),
                       zoom(1, 7, "00000000-0000-4000-8000-00000000000B"),
                       zoom(3.5, 4.5, "00000000-0000-4000-8000-00000000000C")};
    UuidGenerator::forThisThread() = UuidGenerator(1);
    const auto removed = edit.removingSegment(1, 10);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->keptRanges, (Ranges{{0, 3, 1}, {5, 5, 1}}));
    ASSERT_EQ(removed->zoomRanges.size(), 3u);
    // B spans both remaining ranges: its first piece keeps the id, the second gets a new one; C lay wholly
    // in the removed range and is gone; the list is sorted by start.
    EXPECT_EQ(removed->zoomRanges[0].id.toString(), "00000000-0000-4000-8000-00000000000B");
    EXPECT_EQ(removed->zoomRanges[0].startTime, 1);
    EXPECT_EQ(removed->zoomRanges[0].endTime, 3);
    EXPECT_EQ(removed->zoomRanges[1].startTime, 5);
    EXPECT_EQ(removed->zoomRanges[1].endTime, 7);
    EXPECT_NE(removed->zoomRanges[1].id, removed->zoomRanges[0].id);
    EXPECT_EQ(removed->zoomRanges[1].zoomLevel, 2);
    EXPECT_EQ(removed->zoomRanges[1].mode, ZoomMode::manual);
    EXPECT_EQ(removed->zoomRanges[1].manualTarget, (Point{0.25, 0.75}));
    EXPECT_EQ(removed->zoomRanges[2].id.toString(), "00000000-0000-4000-8000-00000000000A");
    UuidGenerator::forThisThread() = UuidGenerator();

    EXPECT_FALSE(editOf({{0, 10, 1}}).removingSegment(0, 10)); // the last range stays
    EXPECT_FALSE(edit.removingSegment(-1, 10));
    EXPECT_FALSE(edit.removingSegment(3, 10));
    EXPECT_FALSE(edit.removingSegment(2, 10, 6));       // 5 s would remain
    EXPECT_TRUE(edit.removingSegment(2, 10, 5 - 5e-7)); // within epsilon of the minimum
}

TEST(ClipTimelineEdit, PlaybackRate) {
    const ClipTimelineEdit edit = editOf({{0, 4, 1}, {4, 6, 1}});
    EXPECT_FALSE(edit.settingPlaybackRate(2, 2, 10));
    EXPECT_FALSE(edit.settingPlaybackRate(2, -1, 10));
    EXPECT_EQ(edit.settingPlaybackRate(10, 1, 10)->keptRanges[1].playbackRate, 5);
    EXPECT_EQ(edit.settingPlaybackRate(0, 1, 10)->keptRanges[1].playbackRate, 0.2);
    EXPECT_EQ(edit.settingPlaybackRate(kNaN, 1, 10)->keptRanges[1].playbackRate, 1);
    EXPECT_EQ(edit.settingPlaybackRate(2, 1, 10)->editedDuration(), 7);
}

TEST(ClipTimelineEdit, TimeMappingBoundaries) {
    // [0, 4] at 1, [6, 10] at 2: edited 0-4 then 4-6.
    const ClipTimelineEdit edit = editOf({{0, 4, 1}, {6, 4, 2}});
    EXPECT_EQ(edit.editedDuration(), 6);
    const auto segments = edit.segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1], (ClipTimelineSegment{1, 6, 4, 2, 4, 2}));

    struct SourceCase {
        double edited;
        std::optional<double> source;
    };
    for (const auto& c : std::vector<SourceCase>{{-3, 0},
                                                 {0, 0},
                                                 {4, 4}, // a boundary maps to the end of the earlier range
                                                 {5, 8},
                                                 {6, 10},
                                                 {6 + 5e-7, 10},
                                                 {6.01, std::nullopt},
                                                 {kNaN, std::nullopt},
                                                 {kInf, std::nullopt}}) {
        EXPECT_EQ(edit.sourceTime(c.edited), c.source) << c.edited;
    }

    struct EditedCase {
        double source;
        std::optional<double> edited;
    };
    for (const auto& c : std::vector<EditedCase>{{0, 0},
                                                 {-1, std::nullopt},
                                                 {5, std::nullopt}, // cut out
                                                 {4, 4},
                                                 {8, 5},
                                                 {10 + 5e-7, 6},
                                                 {10.1, std::nullopt},
                                                 {kNaN, std::nullopt}}) {
        EXPECT_EQ(edit.editedTime(c.source), c.edited) << c.source;
    }
    // The source end of a range followed directly by the next one maps to the next one's edited start.
    const ClipTimelineEdit touching = editOf({{0, 4, 1}, {4, 6, 2}});
    EXPECT_EQ(touching.editedTime(4), touching.segments()[1].editedStartSeconds);

    struct IndexCase {
        double edited;
        std::optional<int> index;
    };
    for (const auto& c : std::vector<IndexCase>{{-1, 0},
                                                {3.9, 0},
                                                {4 - 5e-7, 1}, // within epsilon before a boundary
                                                {4, 1},
                                                {6, 1},
                                                {10000, 1},
                                                {kNaN, std::nullopt},
                                                {-kInf, std::nullopt}}) {
        EXPECT_EQ(edit.segmentIndex(c.edited), c.index) << c.edited;
    }
    EXPECT_EQ(edit.segment(5), segments[1]);
    EXPECT_FALSE(editOf({}).segmentIndex(1));
    EXPECT_FALSE(editOf({}).sourceTime(1));
    EXPECT_FALSE(editOf({}).editedTime(1));
}

TEST(ClipTimelineEdit, BoundaryDistance) {
    const ClipTimelineEdit edit = editOf({{0, 4, 1}, {6, 4, 2}}); // boundaries 0, 4, 6
    struct Case {
        double t;
        bool away;
    };
    for (const auto& c : std::vector<Case>{{0.3, false},
                                           {0.5, true},
                                           {2, true},
                                           {3.6, false},
                                           {4.4, false},
                                           {3.5, true},
                                           {5.6, false},
                                           {7, true},
                                           {-0.6, true},
                                           {kNaN, false}}) {
        EXPECT_EQ(edit.isAwayFromSegmentBoundaries(c.t, 0.5), c.away) << c.t;
    }
    EXPECT_TRUE(editOf({}).isAwayFromSegmentBoundaries(0, 0.5));
}

TEST(ClipTimelineEdit, JsonDecodingAndDefaults) {
    const Json minimal = json::parse(R"({"keptRanges": [{"startSeconds": 1, "durationSeconds": 2}]})");
    const auto decoded = decodeClipTimelineEdit(&minimal);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->keptRanges, (Ranges{{1, 2, 1}}));
    EXPECT_TRUE(decoded->zoomRanges.empty());
    EXPECT_EQ(decoded->motionBlur, (MotionBlurConfig{1.0, 16}));
    EXPECT_FALSE(decoded->zoomRangesAuthored);

    struct Case {
        const char* text;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"keptRanges": [], "zoomRanges": null, "motionBlur": null, "zoomRangesAuthored": null})", true},
        {R"({"keptRanges": [{"startSeconds": 0, "durationSeconds": 2, "playbackRate": null}]})", true},
        {R"({"keptRanges": [{"startSeconds": -5, "durationSeconds": -2, "playbackRate": 99}]})", true},
        {R"({"keptRanges": [], "motionBlur": {}})", true},
        {R"({"zoomRanges": []})", false},
        {R"({"keptRanges": null})", false},
        {R"({"keptRanges": {}})", false},
        {R"({"keptRanges": [{"startSeconds": "0", "durationSeconds": 2}]})", false},
        {R"({"keptRanges": [{"startSeconds": true, "durationSeconds": 2}]})", false},
        {R"({"keptRanges": [{"durationSeconds": 2}]})", false},
        {R"({"keptRanges": [], "zoomRangesAuthored": 1})", false},
        {R"({"keptRanges": [], "motionBlur": {"samples": 2.5}})", false},
        {R"({"keptRanges": [], "motionBlur": []})", false},
        {R"({"keptRanges": [], "zoomRanges": [{"id": "x"}]})", false},
        {"[]", false},
        {"12", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        const Json value = json::parse(c.text);
        EXPECT_EQ(decodeClipTimelineEdit(&value).has_value(), c.decodes) << c.text;
    }
    EXPECT_FALSE(decodeClipTimelineEdit(nullptr));

    // Decoding does not clamp: the stored values come back as written.
    const Json raw = json::parse(cases[2].text);
    EXPECT_EQ(decodeClipTimelineEdit(&raw)->keptRanges, (Ranges{{-5, -2, 99}}));
}

TEST(ClipTimelineEdit, JsonRoundTripAndNonFiniteRefusal) {
    ClipTimelineEdit edit = editOf({{0, 4, 1}, {6, 4, 2.5}});
    edit.zoomRanges = {zoom(1, 2, "0f8fad5b-d9cb-469f-a165-70867728950e")};
    edit.motionBlur = {0.75, 40};
    edit.zoomRangesAuthored = true;
    const Json encoded = edit.toJson();
    EXPECT_EQ(encoded["zoomRanges"][0]["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(encoded["zoomRanges"][0]["mode"], "manual");
    EXPECT_EQ(encoded["motionBlur"].dump(), R"({"samples":40,"shutter":0.75})");
    EXPECT_EQ(ClipTimelineEdit::fromJson(json::parse(json::dump(encoded, json::Style::compact))), edit);

    // An unnormalised edit may hold a non-finite rate; writing it as null would make the stored edit
    // undecodable, so encoding refuses it instead.
    EXPECT_THROW(editOf({{0, 4, kInf}}).toJson(), JsonError);
    EXPECT_THROW(editOf({{kNaN, 4, 1}}).toJson(), JsonError);
}

// Seeded random edits: normalisation is idempotent and sorted, a split keeps the edited duration, and
// edited -> source -> edited is the identity away from boundaries.
TEST(ClipTimelineEdit, RandomisedInvariants) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    const double rates[] = {0.1, 0.5, 1, 1, 1, 2, 3, 7, kInf};
    int checked = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const double duration = 1 + 60 * unit(random);
        Ranges ranges;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            ranges.push_back({duration * (1.2 * unit(random) - 0.1), duration * 0.4 * unit(random),
                              rates[random() % std::size(rates)]});
        }
        const auto normalized = editOf(ranges).normalized(duration);
        ASSERT_TRUE(normalized);
        const Ranges& kept = normalized->keptRanges;
        if (kept.empty()) {
            continue; // everything lay past the end; normalising that again gives none
        }
        EXPECT_EQ(normalized->normalized(duration), normalized) << describe(normalized);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_GE(kept[i].startSeconds, 0);
            EXPECT_LE(kept[i].endSeconds(), duration + kTimeEpsilon);
            EXPECT_GT(kept[i].durationSeconds, kTimeEpsilon);
            EXPECT_TRUE(kept[i].playbackRate >= 0.2 && kept[i].playbackRate <= 5);
            if (i > 0) {
                EXPECT_LE(kept[i - 1].startSeconds, kept[i].startSeconds + kTimeEpsilon);
            }
        }

        // Overlaps at different rates are left in place by normalisation; a split may then re-sort the
        // pieces among them, and a source time in an overlap has two edited times. The remaining
        // invariants hold for edits without overlaps, as editing produces them.
        bool overlapping = false;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            overlapping |= kept[i].startSeconds < kept[i - 1].endSeconds() - kTimeEpsilon;
        }
        if (overlapping) {
            continue;
        }
        ++checked;
        const double editedDuration = normalized->editedDuration();
        const double t = editedDuration * unit(random);
        if (const auto split = normalized->splittingRange(t, duration, 0)) {
            EXPECT_NEAR(split->editedDuration(), editedDuration, 1e-9);
            EXPECT_EQ(split->normalized(duration), split);
        }
        if (normalized->isAwayFromSegmentBoundaries(t, 1e-3)) {
            const auto source = normalized->sourceTime(t);
            ASSERT_TRUE(source);
            const auto back = normalized->editedTime(*source);
            ASSERT_TRUE(back) << t;
            EXPECT_NEAR(*back, t, 1e-9);
        }
    }
    EXPECT_GT(checked, 500);
}

} // namespace qv
