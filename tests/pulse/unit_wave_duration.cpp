// The start cue's length comes from its file: the header's byte rate and the data chunk's size.

#include "platform/AppResources.h"
#include "pulse/EventSounds.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qv {
namespace {

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return out;
}

// A RIFF/WAVE file with `format` (1 = PCM), an extra chunk before the data, and `dataBytes` of silence.
std::string wave(uint16_t format, uint32_t rate, uint16_t channels, uint32_t dataBytes) {
    const uint32_t byteRate = rate * channels * 2;
    std::string fmt = "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) + le(byteRate, 4) +
                      le(channels * 2, 2) + le(16, 2);
    std::string list = "LIST" + le(3, 4) + std::string("abc") + std::string(1, '\0'); // odd size, padded
    std::string data = "data" + le(dataBytes, 4) + std::string(dataBytes, '\0');
    const std::string body = "WAVE" + fmt + list + data;
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST(WaveFileDuration, FromTheHeaderAndTheDataSize) {
    test::TemporaryFolder folder;
    const auto file = folder.path() / "tone.wav";
    writeBytes(file, wave(1, 48000, 2, 48000 * 4 / 2)); // half a second of stereo
    EXPECT_DOUBLE_EQ(waveFileDuration(file).value_or(-1), 0.5);

    const std::pair<const char*, std::string> refused[] = {
        {"not a wave", "hello, world"},
        {"compressed", wave(0x55, 48000, 1, 100)},
        {"cut short", wave(1, 48000, 1, 100).substr(0, 30)},
    };
    for (const auto& [what, bytes] : refused) {
        writeBytes(file, bytes);
        EXPECT_FALSE(waveFileDuration(file).has_value()) << what;
    }
    EXPECT_FALSE(waveFileDuration(folder.path() / "missing.wav").has_value());
}

TEST(WaveFileDuration, TheStartCueIsShort) {
    const auto cue = appResourcePath("sounds", "recording-start", "wav");
    ASSERT_TRUE(cue.has_value());
    const auto length = waveFileDuration(*cue);
    ASSERT_TRUE(length.has_value());
    EXPECT_GT(*length, 0.2);
    EXPECT_LT(*length, 1.0);
}

} // namespace
} // namespace qv
