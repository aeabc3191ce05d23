#include "media/AudioMixGraph.h"
#include "media/EditedComposition.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/VideoFrameSource.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb centreColour(const PixelBuffer& p) {
    const uint8_t* px = p.row(p.height() / 2) + (p.width() / 2) * 4;
    return {px[2], px[1], px[0]};
}

// The frame index that make-session writes into every frame of its display recording: bit k is a white
// square centred at (12 + 8k, 12).
int frameIndex(const PixelBuffer& p) {
    int index = 0;
    for (int k = 0; k < 12; ++k) {
        if (p.row(12)[(12 + 8 * k) * 4 + 1] > 128) {
            index |= 1 << k;
        }
    }
    return index;
}

char colourName(Rgb c) {
    if (c.r > 200 && c.g < 60 && c.b < 60) {
        return 'r';
    }
    if (c.g > 100 && c.r < 60 && c.b < 60) {
        return 'g';
    }
    if (c.b > 200 && c.r < 60 && c.g < 60) {
        return 'b';
    }
    return '?';
}

MediaTime ticks(int64_t v) {
    return {v, kCompositionTimescale};
}

// Samples of the mix, interleaved stereo, from the graph's current position to its end.
std::vector<float> readAll(AudioMixGraph& graph) {
    std::vector<float> out;
    std::vector<float> block(1000 * 2);
    while (size_t n = graph.read(block.data(), 1000)) {
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * 2));
    }
    return out;
}

// Zero crossings (upward) per second of the left channel over [from, to) frames.
double frequencyOf(const std::vector<float>& interleaved, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (interleaved[2 * (i - 1)] < 0 && interleaved[2 * i] >= 0) {
            ++crossings;
        }
    }
    return crossings * 48000.0 / static_cast<double>(to - from);
}

float peakOf(const std::vector<float>& interleaved, size_t from, size_t to) {
    float peak = 0;
    for (size_t i = 2 * from; i < 2 * to; ++i) {
        peak = std::max(peak, std::fabs(interleaved[i]));
    }
    return peak;
}

class MediaComposition : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TemporaryFolder("composition");
        // The session fixture's display recording: red, green, blue seconds at 30 fps, each frame's
        // index written in a strip of squares at the top left.
        test::makeSession(folder->path() / "session", "--no-webcam --no-audio");
        std::filesystem::rename(folder->path() / "session" / "display.mov", *folder / "display.mov");
        test::makeTone(*folder / "mic.m4a", 440, 3.0, 0.25);
        test::makeTone(*folder / "system-audio.m4a", 440, 3.0, 0.25);
    }
    static void TearDownTestSuite() { delete folder; }
    static inline test::TemporaryFolder* folder = nullptr;

    EditedComposition compositionOf(const std::string& file, MediaKind kind) {
        const MediaAsset asset = MediaAsset::open(*folder / file);
        EditedComposition composition;
        composition.addTrack(*folder / file, asset.tracks(kind).at(0));
        return composition;
    }
};

} // namespace

TEST_F(MediaComposition, AssetDescribesTracks) {
    const MediaAsset display = MediaAsset::open(*folder / "display.mov");
    EXPECT_NEAR(display.durationSeconds(), 3.0, 0.05);
    ASSERT_TRUE(display.firstVideoTrack());
    EXPECT_EQ(display.firstVideoTrack()->width, 320);
    EXPECT_EQ(display.firstVideoTrack()->height, 180);
    EXPECT_NEAR(display.firstVideoTrack()->nominalFrameRate, 30.0, 0.01);
    EXPECT_TRUE(display.firstVideoTrack()->preferredTransform.isIdentity());
    EXPECT_TRUE(display.tracks(MediaKind::audio).empty());

    const MediaAsset mic = MediaAsset::open(*folder / "mic.m4a");
    ASSERT_EQ(mic.tracks(MediaKind::audio).size(), 1u);
    EXPECT_EQ(mic.tracks(MediaKind::audio)[0].sampleRate, 48000);
    EXPECT_FALSE(mic.firstVideoTrack());

    EXPECT_FALSE(MediaAsset::openIfReadable(*folder / "missing.mov"));
}

TEST_F(MediaComposition, RotatedTrackReportsItsMatrix) {
    test::TemporaryFolder local("rotated");
    test::makeColourVideo(local / "upright.mov", "red");
    // ffmpeg 5.1 writes the rotation only when stream-copying into a file named .mp4.
    test::runFfmpeg("-i \"" + (local / "upright.mov").string() + "\" -c copy -metadata:s:v:0 rotate=90 \"" +
                    (local / "rotated.mp4").string() + "\"");
    std::filesystem::rename(local / "rotated.mp4", local / "display.mov");
    const auto track = MediaAsset::open(local / "display.mov").firstVideoTrack();
    ASSERT_TRUE(track);
    const TrackTransform& t = track->preferredTransform;
    // Applied to the stored 160 × 120 picture, the matrix gives an upright 120 × 160 one.
    double x0, y0, x1, y1;
    t.apply(0, 0, x0, y0);
    t.apply(160, 120, x1, y1);
    EXPECT_NEAR(std::fabs(x1 - x0), 120, 1e-6);
    EXPECT_NEAR(std::fabs(y1 - y0), 160, 1e-6);
}

TEST_F(MediaComposition, DisguisedPlaylistIsNotFollowed) {
    test::TemporaryFolder local("playlist");
    // A text playlist named like a movie: probing would open it as HLS and fetch the listed files.
    test::writeTextFile(local / "display.mov",
                        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n");
    EXPECT_THROW(MediaAsset::open(local / "display.mov"), MediaError);
    EXPECT_FALSE(MediaAsset::openIfReadable(local / "display.mov"));
}

TEST(CompositionTrack, SegmentsFollowEachOtherOnTheGrid) {
    EditedComposition composition;
    MediaTrackInfo info;
    info.kind = MediaKind::video;
    CompositionTrack& track = composition.addTrack("display.mov", info);
    // 2 s to 3 s at normal speed, then 0 s to 1 s at twice the speed.
    track.appendSegment(MediaTime::fromSeconds(2.0), MediaTime::fromSeconds(1.0),
                        MediaTime::fromSeconds(1.0));
    track.appendSegment(MediaTime::fromSeconds(0.0), MediaTime::fromSeconds(1.0),
                        MediaTime::fromSeconds(0.5));
    // A time off the grid is rounded to the nearest tick.
    track.appendSegment(MediaTime(1, 1000), MediaTime(1001, 1000), MediaTime(1001, 1000));
    ASSERT_EQ(track.segments.size(), 3u);
    EXPECT_EQ(track.segments[1].compositionStart, ticks(600));
    EXPECT_EQ(track.segments[1].compositionDuration, ticks(300));
    EXPECT_DOUBLE_EQ(track.segments[1].rate(), 2.0);
    EXPECT_EQ(track.segments[2].sourceStart, ticks(1));
    EXPECT_EQ(track.segments[2].sourceDuration, ticks(601));
    EXPECT_EQ(track.segments[2].compositionStart, ticks(900));
    EXPECT_EQ(composition.duration(), ticks(1501));
    EXPECT_DOUBLE_EQ(track.segments[1].sourceSeconds(ticks(750)), 0.5);

    EXPECT_EQ(track.segmentIndex(ticks(-5)), 0u);
    EXPECT_EQ(track.segmentIndex(ticks(599)), 0u);
    EXPECT_EQ(track.segmentIndex(ticks(600)), 1u); // a boundary belongs to the later segment
    EXPECT_EQ(track.segmentIndex(ticks(5000)), 2u);
}

TEST_F(MediaComposition, FrameSourceFollowsTheEditedOrder) {
    EditedComposition composition = compositionOf("display.mov", MediaKind::video);
    CompositionTrack& track = *composition.track(1);
    track.appendSegment(MediaTime::fromSeconds(2), MediaTime::fromSeconds(1), MediaTime::fromSeconds(1));
    track.appendSegment(MediaTime::fromSeconds(0), MediaTime::fromSeconds(1), MediaTime::fromSeconds(0.5));

    VideoFrameSource source(composition, track.trackID);
    std::string seen;
    std::vector<int> indices;
    const MediaTime step(20, kCompositionTimescale); // 1/30 s
    for (MediaTime t = ticks(0); t < composition.duration(); t = t + step) {
        auto frame = source.frame(t);
        ASSERT_TRUE(frame) << t.seconds();
        seen += colourName(centreColour(*frame->pixels));
        indices.push_back(frameIndex(*frame->pixels));
    }
    EXPECT_EQ(seen, std::string(30, 'b') + std::string(15, 'r'));
    // Exactly the source frames: 60 … 89 at normal speed, then every second frame from 0.
    std::vector<int> expected;
    for (int k = 0; k < 30; ++k) {
        expected.push_back(60 + k);
    }
    for (int k = 0; k < 15; ++k) {
        expected.push_back(2 * k);
    }
    EXPECT_EQ(indices, expected);

    // Random access: back, forward, past the end.
    EXPECT_EQ(colourName(centreColour(*source.frame(ticks(30))->pixels)), 'b');
    EXPECT_EQ(colourName(centreColour(*source.frame(ticks(899))->pixels)), 'r');
    EXPECT_EQ(colourName(centreColour(*source.frame(ticks(100))->pixels)), 'b');
    EXPECT_EQ(colourName(centreColour(*source.frame(ticks(9000))->pixels)), 'r');
    EXPECT_EQ(colourName(centreColour(*source.frame(ticks(-60))->pixels)), 'b');
}

TEST_F(MediaComposition, FrameSourceShowsTheFrameAtEachSourceTime) {
    EditedComposition composition = compositionOf("display.mov", MediaKind::video);
    CompositionTrack& track = *composition.track(1);
    track.appendSegment(ticks(0), ticks(1800), ticks(1800));
    VideoFrameSource source(composition, 1);
    // Frames 1/30 s apart: the frame exactly at a time shows, and the last one before it otherwise.
    for (double t : {2.5, 0.999, 1.0, 0.0, 1.999, 2.0, 1.0 / 30}) {
        auto frame = source.frame(MediaTime::fromSeconds(t));
        ASSERT_TRUE(frame);
        EXPECT_LE(frame->sourceSeconds, t + 1e-3);
        EXPECT_GT(frame->sourceSeconds, t - 1.0 / 30 - 1e-3);
        const char expected = t < 1.0 ? 'r' : (t < 2.0 ? 'g' : 'b');
        EXPECT_EQ(colourName(centreColour(*frame->pixels)), expected) << t;
        EXPECT_EQ(frameIndex(*frame->pixels), static_cast<int>(std::floor(t * 30 + 1e-6))) << t;
    }
}

// Scrubbing as the editor's player does: frames kept near the playhead (none, one frame's worth, plenty)
// and requests given up midway never change which frame a time shows.
TEST_F(MediaComposition, ScrubbingShowsTheExactFrameWithKeptFramesAndGivenUpRequests) {
    EditedComposition composition = compositionOf("display.mov", MediaKind::video);
    composition.track(1)->appendSegment(ticks(0), ticks(1800), ticks(1800));
    // Back and forth near one place, across key frames (one a second), far jumps, the first and last frames.
    const std::vector<double> times = {1.5,  1.4, 1.6, 1.45, 0.2,  1.5,   0.95, 1.0, 0.9667,
                                       2.99, 2.5, 0.0, 2.98, 1.99, 2.001, 0.5,  0.4, 0.6};
    for (const size_t budget : {size_t{0}, size_t{100'000}, size_t{64} << 20}) {
        VideoFrameSource source(composition, 1);
        source.keepRecentFrames(budget);
        for (size_t i = 0; i < times.size(); ++i) {
            const double t = times[i];
            if (i % 3 == 1) {
                // Given up after a couple of decoded frames: nothing comes back, and the decoder carries on
                // from wherever it stopped.
                int asked = 0;
                const auto givenUp = source.frame(MediaTime::fromSeconds(t), [&] { return ++asked > 2; });
                if (asked > 2) {
                    EXPECT_FALSE(givenUp) << "budget " << budget << " at " << t;
                }
            }
            const auto frame = source.frame(MediaTime::fromSeconds(t));
            ASSERT_TRUE(frame) << "budget " << budget << " at " << t;
            EXPECT_EQ(frameIndex(*frame->pixels), static_cast<int>(std::floor(t * 30 + 1e-6)))
                << "budget " << budget << " at " << t;
        }
    }
}

TEST_F(MediaComposition, SpeedChangeKeepsPitchAndHalvesLength) {
    EditedComposition composition = compositionOf("mic.m4a", MediaKind::audio);
    composition.track(1)->appendSegment(ticks(0), ticks(1200), ticks(600)); // 2 s of tone at rate 2

    AudioMixGraph graph(composition, AudioMix{{{1}}});
    EXPECT_EQ(graph.lengthInFrames(), 48000);
    const std::vector<float> mix = readAll(graph);
    ASSERT_EQ(mix.size(), 48000u * 2);
    EXPECT_NEAR(frequencyOf(mix, 4800, 43200), 440, 8);
    // The whole scaled length carries the tone: no lead-in silence, no tail cut short by more than an
    // AAC frame.
    EXPECT_GT(peakOf(mix, 0, 1024), 0.1f);
    EXPECT_GT(peakOf(mix, 48000 - 2048, 48000 - 1024), 0.1f);
    EXPECT_NEAR(peakOf(mix, 4800, 43200), 0.25f, 0.06f);
}

TEST_F(MediaComposition, SlowedSegmentKeepsPitch) {
    EditedComposition composition = compositionOf("mic.m4a", MediaKind::audio);
    composition.track(1)->appendSegment(ticks(300), ticks(300), ticks(1500)); // 0.5 s at rate 0.2
    AudioMixGraph graph(composition, AudioMix{{{1}}});
    const std::vector<float> mix = readAll(graph);
    ASSERT_EQ(mix.size(), 120000u * 2);
    EXPECT_NEAR(frequencyOf(mix, 12000, 108000), 440, 8);
}

TEST_F(MediaComposition, TracksMixAtRecordedLevelWithSharedBoundaries) {
    EditedComposition composition;
    for (const char* file : {"mic.m4a", "system-audio.m4a"}) {
        const MediaAsset asset = MediaAsset::open(*folder / file);
        CompositionTrack& track = composition.addTrack(*folder / file, asset.tracks(MediaKind::audio)[0]);
        track.appendSegment(ticks(0), ticks(600), ticks(600));
        track.appendSegment(ticks(1200), ticks(600), ticks(1200)); // a slowed second segment
    }
    AudioMixGraph graph(composition, AudioMix{{{1}, {2}}});
    const std::vector<float> mix = readAll(graph);
    ASSERT_EQ(mix.size(), 48000u * 3 * 2);
    // The same 0.25 tone twice sums to 0.5: nothing is normalised.
    EXPECT_NEAR(peakOf(mix, 4800, 43200), 0.5f, 0.08f);
    EXPECT_NEAR(peakOf(mix, 60000, 130000), 0.5f, 0.1f);
    EXPECT_NEAR(frequencyOf(mix, 60000, 130000), 440, 8);
}

TEST_F(MediaComposition, SourceShorterThanItsSegmentPadsWithSilence) {
    EditedComposition composition = compositionOf("mic.m4a", MediaKind::audio);
    composition.track(1)->appendSegment(ticks(1200), ticks(1200), ticks(1200)); // 2 s … 4 s of a 3 s file
    AudioMixGraph graph(composition, AudioMix{{{1}}});
    const std::vector<float> mix = readAll(graph);
    ASSERT_EQ(mix.size(), 96000u * 2);
    EXPECT_GT(peakOf(mix, 0, 40000), 0.2f);
    EXPECT_EQ(peakOf(mix, 50000, 96000), 0.0f);
}

TEST_F(MediaComposition, SeekingLandsOnTheSameSamples) {
    EditedComposition composition = compositionOf("mic.m4a", MediaKind::audio);
    composition.track(1)->appendSegment(ticks(0), ticks(1200), ticks(1200));
    AudioMixGraph graph(composition, AudioMix{{{1}}});
    const std::vector<float> whole = readAll(graph);
    graph.seek(MediaTime::fromSeconds(1.25));
    EXPECT_EQ(graph.position(), 60000);
    std::vector<float> part(2000);
    ASSERT_EQ(graph.read(part.data(), 1000), 1000u);
    for (size_t i = 0; i < part.size(); ++i) {
        ASSERT_NEAR(part[i], whole[120000 + i], 1e-4) << i;
    }
}

} // namespace qv
