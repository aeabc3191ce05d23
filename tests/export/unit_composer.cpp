#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "export/SessionExportGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace qv {

namespace {

std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const SessionAssetComposerError& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(SessionAssetComposerError, DescriptionsShownToTheUser) {
    using K = SessionAssetComposerError::Kind;
    EXPECT_STREQ(SessionAssetComposerError::missingDisplayTrack().what(),
                 "The recording is missing its main display track.");
    EXPECT_EQ(SessionAssetComposerError::missingDisplayTrack().kind(), K::missingDisplayTrack);
    EXPECT_STREQ(SessionAssetComposerError::unsupportedOutputType().what(),
                 "This recording format can't be exported with the current settings.");
    EXPECT_EQ(SessionAssetComposerError::unsupportedOutputType().kind(), K::unsupportedOutputType);
    EXPECT_STREQ(SessionAssetComposerError::exportFailed("The edited timeline is empty.").what(),
                 "The edited timeline is empty.");
    EXPECT_EQ(SessionAssetComposerError::exportFailed("x").kind(), K::exportFailed);
    // A renderer's failure keeps its text and becomes the export's failure.
    const auto translated = SessionAssetComposerError::from(RenderError::noRenderBuffer());
    EXPECT_STREQ(translated.what(), "Failed to allocate render buffer.");
    EXPECT_EQ(translated.kind(), K::exportFailed);
    // Nothing to export: a recording without a picture says so; one with pictures has an empty edit.
    for (const double seconds : {0.0, 1e-7}) {
        EXPECT_STREQ(SessionAssetComposerError::nothingToExport(seconds).what(),
                     "The recording holds no pictures: it ended before its first picture was saved.");
    }
    EXPECT_STREQ(SessionAssetComposerError::nothingToExport(0.001).what(), "The edited timeline is empty.");
    EXPECT_EQ(SessionAssetComposerError::nothingToExport(0).kind(), K::exportFailed);
}

TEST(SessionAssetComposer, RenderSizeBoundsAndRoundsOnlyAboveTheQualityBound) {
    struct Case {
        std::optional<QualityPreset> quality;
        Size canvas, expected;
    };
    const Case cases[] = {
        {QualityPreset::p1080, {2560, 1440}, {1920, 1080}},
        {QualityPreset::p1080, {2216, 1440}, {1662, 1080}},
        {QualityPreset::p1080, {1440, 2560}, {606, 1080}},
        {QualityPreset::p720, {1281, 721}, {1278, 720}},
        {QualityPreset::p4k, {1280, 720}, {1280, 720}},
        {QualityPreset::p2k, {2560, 1441}, {2558, 1440}},
        {QualityPreset::p720, {1279, 719}, {1279, 719}}, // within the bound: not even rounded
        {QualityPreset::auto_, {1281, 721}, {1281, 721}},
        {std::nullopt, {1001, 777}, {1001, 777}},
        {QualityPreset::p720, {100000, 3}, {1280, 2}}, // never below 2 pixels
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionAssetComposer::renderSize(c.quality, c.canvas), c.expected)
            << c.canvas.width << "x" << c.canvas.height;
    }
}

TEST(SessionAssetComposer, SegmentInsertionCutsScalesAndSkips) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ClipEditRange range;
        // Expected segment in 1/600 s ticks: source start, source duration, composition duration;
        // source duration -1 means the range is skipped.
        int64_t sourceStart, sourceDuration, compositionDuration;
    };
    const Case cases[] = {
        {{2, 3, 2}, 1200, 1800, 900},    // 3 s at rate 2 lasts 1.5 s
        {{8, 4, 2}, 4800, 1200, 600},    // cut to the 2 s left in the source: lasts 1 s
        {{-1, 3, 1}, 0, 1200, 1200},     // starts at 0 with the 2 s that lie inside
        {{-3, 2, 1}, 0, -1, 0},          // entirely before the source
        {{12, 2, 1}, 0, -1, 0},          // entirely after it
        {{0, 0, 1}, 0, -1, 0},           // lasts nothing
        {{0, 1, 0.1}, 0, 600, 3000},     // rate 0.1 counts as 0.2
        {{0, 1, 7}, 0, 600, 120},        // rate 7 counts as 5
        {{0, 1, nan}, 0, 600, 600},      // a rate that is not a number counts as 1
        {{1.0001, 1, 1}, 600, 600, 600}, // times are rounded to the grid
    };
    for (const Case& c : cases) {
        EditedComposition composition;
        CompositionTrack& track = composition.addTrack("display.mov", MediaTrackInfo{});
        SessionAssetComposer::insertKeptRanges(track, {c.range}, 10.0);
        SCOPED_TRACE(testing::Message() << c.range.startSeconds << ", " << c.range.durationSeconds << ", "
                                        << c.range.playbackRate);
        if (c.sourceDuration < 0) {
            EXPECT_TRUE(track.segments.empty());
            continue;
        }
        ASSERT_EQ(track.segments.size(), 1u);
        EXPECT_EQ(track.segments[0].sourceStart, MediaTime(c.sourceStart, 600));
        EXPECT_EQ(track.segments[0].sourceDuration, MediaTime(c.sourceDuration, 600));
        EXPECT_EQ(track.segments[0].compositionDuration, MediaTime(c.compositionDuration, 600));
    }
    // Nothing is inserted from a source without duration.
    EditedComposition empty;
    CompositionTrack& none = empty.addTrack("display.mov", MediaTrackInfo{});
    SessionAssetComposer::insertKeptRanges(none, {{0, 1, 1}}, 0.0);
    EXPECT_TRUE(none.segments.empty());
}

TEST(SessionAssetComposer, KeptRangesFollowEachOtherOnEveryTrack) {
    EditedComposition composition;
    MediaTrackInfo video;
    MediaTrackInfo audio;
    audio.kind = MediaKind::audio;
    CompositionTrack& v = composition.addTrack("display.mov", video);
    SessionAssetComposer::insertKeptRanges(v, {{0, 2, 1}, {5, 2, 0.5}}, 10.0);
    CompositionTrack& a = composition.addTrack("mic.m4a", audio);
    SessionAssetComposer::insertKeptRanges(a, {{0, 2, 1}, {5, 2, 0.5}}, 10.0);
    EXPECT_EQ(composition.duration(), MediaTime(3600, 600)); // 2 s + 4 s
    ASSERT_EQ(composition.track(1)->segments.size(), 2u);
    EXPECT_EQ(composition.track(1)->segments[1].compositionStart, MediaTime(1200, 600));
    EXPECT_EQ(composition.track(1)->segments[1].compositionDuration, MediaTime(2400, 600));
    EXPECT_EQ(composition.track(1)->segments, composition.track(2)->segments);
}

TEST(SessionAssetComposer, AudioMixHasOneEntryPerAudioTrack) {
    EditedComposition composition;
    MediaTrackInfo audio;
    audio.kind = MediaKind::audio;
    composition.addTrack("display.mov", MediaTrackInfo{});
    EXPECT_FALSE(SessionAssetComposer::makeAudioMix(composition));
    composition.addTrack("mic.m4a", audio);
    composition.addTrack("system-audio.m4a", audio);
    const auto mix = SessionAssetComposer::makeAudioMix(composition);
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->inputParameters.size(), 2u);
    EXPECT_EQ(mix->inputParameters[0].trackID, 2);
    EXPECT_EQ(mix->inputParameters[1].trackID, 3);
    EXPECT_EQ(mix->inputParameters[0].timePitchAlgorithm, TimePitchAlgorithm::spectral);
}

TEST(SessionAssetComposer, ExportFileTypeFollowsTheExtension) {
    using T = MovieExportSession::FileType;
    const std::vector<T> both{T::quickTimeMovie, T::mpeg4};
    struct Case {
        std::vector<T> supported;
        const char* output;
        std::optional<T> expected; // none: unsupportedOutputType
    };
    const Case cases[] = {
        {both, "out.mp4", T::mpeg4},
        {both, "OUT.MP4", T::mpeg4},
        {both, "out.mov", T::quickTimeMovie},
        {both, "out.m4v", T::quickTimeMovie},
        {both, "out", T::quickTimeMovie},
        {{T::quickTimeMovie}, "out.mp4", std::nullopt}, // no other type is tried for .mp4
        {{T::mpeg4}, "out.mov", T::mpeg4},              // the first supported type
        {{}, "out.mov", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        if (c.expected) {
            EXPECT_EQ(SessionAssetComposer::exportSessionFileType(c.supported, c.output), *c.expected);
        } else {
            EXPECT_EQ(errorText([&] { SessionAssetComposer::exportSessionFileType(c.supported, c.output); }),
                      "This recording format can't be exported with the current settings.");
        }
    }
}

TEST(SessionExportGuard, RefusesASecondExportOfTheSameSessionFromAnotherThread) {
    const std::string busy = "Quorvane is already exporting this recording.";
    auto fromOtherThread = [](const std::filesystem::path& folder) {
        std::string text;
        std::thread([&] { text = errorText([&] { SessionExportGuard guard(folder); }); }).join();
        return text;
    };
    {
        SessionExportGuard outer("/tmp/qv-session-a");
        SessionExportGuard nested("/tmp/qv-session-a/"); // the same thread may nest
        EXPECT_EQ(fromOtherThread("/tmp/qv-session-a"), busy);
        EXPECT_EQ(fromOtherThread("/tmp/./qv-session-a"), busy);
        EXPECT_EQ(fromOtherThread("/tmp/qv-session-b"), "");
    }
    EXPECT_EQ(fromOtherThread("/tmp/qv-session-a"), "");
}

} // namespace qv
