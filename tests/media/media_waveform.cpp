#include "media/AudioWaveform.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The timeline waveform: which file is read, and exact peaks of small PCM files made with ffmpeg (16-bit
// samples in a QuickTime container named like the session's audio files).

namespace qv {

namespace {

// A mono 8 kHz 16-bit file of `samples` samples whose values follow `expression` of the sample number n.
void makePcm(const std::filesystem::path& path, const std::string& expression, int samples) {
    test::runFfmpeg("-f lavfi -i \"aevalsrc='" + expression + "':s=8000:n=" + std::to_string(samples) +
                    ":d=" + std::to_string(samples / 8000.0) + "\" -c:a pcm_s16le -f mov \"" + path.string() +
                    "\"");
}

TEST(Waveform, PeaksOfEachShareNormalisedToTheLoudest) {
    test::TemporaryFolder folder("qv-waveform");
    // 100 samples: fewer than 200, so sample g fills bucket g. -1 decodes to -32768, magnitude 1.
    makePcm(folder / "short.m4a", "-1*eq(n\\,0)+0.25*eq(n\\,7)+0.5*eq(n\\,99)", 100);
    const auto peaks = waveformOfFile(folder / "short.m4a", 200);
    ASSERT_EQ(peaks.size(), 200u);
    EXPECT_FLOAT_EQ(peaks[0], 1.0f);
    EXPECT_NEAR(peaks[7], 0.25f, 1e-4);
    EXPECT_NEAR(peaks[99], 0.5f, 1e-4);
    EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 0.0f), 197);

    // 8000 samples into 200 shares of 40: a ramp whose loudest sample is the last one.
    makePcm(folder / "ramp.m4a", "n/8000", 8000);
    const auto ramp = waveformOfFile(folder / "ramp.m4a", 200);
    ASSERT_EQ(ramp.size(), 200u);
    EXPECT_FLOAT_EQ(ramp[199], 1.0f);
    for (size_t b = 0; b < 200; ++b) {
        // Bucket b holds samples [40b, 40b + 40): its peak is sample 40b + 39.
        EXPECT_NEAR(ramp[b], (40.0 * b + 39) / 7999.0, 2e-4) << b;
    }

    // Silence: 200 zeros, not normalised.
    makePcm(folder / "silence.m4a", "0", 4000);
    const auto silence = waveformOfFile(folder / "silence.m4a", 200);
    ASSERT_EQ(silence.size(), 200u);
    EXPECT_EQ(std::count(silence.begin(), silence.end(), 0.0f), 200);
}

TEST(Waveform, FirstFileWithSoundSystemAudioBeforeMicrophone) {
    test::TemporaryFolder folder("qv-waveform-session");
    EXPECT_TRUE(loadWaveformSamples(folder.path(), 200).empty()) << "no audio file";
    makePcm(folder / "mic.m4a", "0.5*eq(n\\,10)", 200);
    auto fromMic = loadWaveformSamples(folder.path(), 200);
    ASSERT_EQ(fromMic.size(), 200u);
    EXPECT_FLOAT_EQ(fromMic[10], 1.0f);
    makePcm(folder / "system-audio.m4a", "0.5*eq(n\\,20)", 200);
    auto fromSystem = loadWaveformSamples(folder.path(), 200);
    ASSERT_EQ(fromSystem.size(), 200u);
    EXPECT_FLOAT_EQ(fromSystem[20], 1.0f);
    EXPECT_EQ(fromSystem[10], 0.0f);
    // Silent system audio, or a file that is no audio: the microphone's sound is drawn.
    for (const char* systemAudio : {"silence", "not a movie"}) {
        SCOPED_TRACE(systemAudio);
        if (std::string(systemAudio) == "silence") {
            makePcm(folder / "system-audio.m4a", "0", 200);
        } else {
            test::writeTextFile(folder / "system-audio.m4a", "not a movie");
        }
        const auto values = loadWaveformSamples(folder.path(), 200);
        ASSERT_EQ(values.size(), 200u);
        EXPECT_FLOAT_EQ(values[10], 1.0f);
    }
    // Both silent: the flat line of the first.
    makePcm(folder / "system-audio.m4a", "0", 200);
    makePcm(folder / "mic.m4a", "0", 200);
    const auto flat = loadWaveformSamples(folder.path(), 200);
    ASSERT_EQ(flat.size(), 200u);
    EXPECT_EQ(*std::max_element(flat.begin(), flat.end()), 0.0f);
    // Nothing readable: no waveform, not an error.
    test::writeTextFile(folder / "system-audio.m4a", "not a movie");
    test::writeTextFile(folder / "mic.m4a", "not a movie");
    EXPECT_TRUE(loadWaveformSamples(folder.path(), 200).empty());
}

} // namespace

} // namespace qv
