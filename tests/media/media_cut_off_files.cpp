// Media files that end inside a sample: a recording whose disk filled up or whose process was killed, or a
// copy that stopped short. Readers take them up to their last whole sample; a write that fails leaves the
// file ending with its last whole fragment.
#include "media/AudioTrackDecoder.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/MediaWriter.h"
#include "media/VideoTrackDecoder.h"
#include "platform/Log.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {

namespace {

using test::FileBox;
using test::TemporaryFolder;

MediaTime hostTime(double seconds) {
    return MediaTime::fromSeconds(seconds, 1'000'000'000);
}

// A picture that changes every frame, so every frame costs the encoder something.
void paint(PixelBuffer& buffer, int index) {
    for (int y = 0; y < buffer.height(); ++y) {
        uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width(); ++x) {
            row[x * 4] = static_cast<uint8_t>((x * 3 + index * 5) & 0xFF);
            row[x * 4 + 1] = static_cast<uint8_t>((y * 5 + index * 3) & 0xFF);
            row[x * 4 + 2] = static_cast<uint8_t>(((x ^ y) + index * 11) & 0xFF);
            row[x * 4 + 3] = 255;
        }
    }
}

AudioSampleBuffer tone(int64_t firstFrame, int frames) {
    AudioSampleBuffer buffer;
    buffer.format = AudioSampleFormat::Float32;
    buffer.sampleRate = 48000;
    buffer.channels = 2;
    buffer.presentationTime = hostTime(static_cast<double>(firstFrame) / 48000);
    buffer.bytes.resize(static_cast<size_t>(frames) * buffer.bytesPerFrame());
    auto* samples = reinterpret_cast<float*>(buffer.bytes.data());
    for (int i = 0; i < frames; ++i) {
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * static_cast<double>(firstFrame + i) / 48000));
    }
    return buffer;
}

// Writes a movie the way the recorders do: 30 live H.264 frames a second (a key frame every 30), pushed
// to the file every half second. Left as a killed recording leaves it (fragments), or finished.
void writeMovie(const std::filesystem::path& file, MediaFileType type, bool finished, double seconds = 3) {
    MediaWriter writer(file, type);
    const int track = writer.addVideoTrack({VideoCodec::H264, 320, 240, 1'500'000, 30, 30, true});
    writer.startWriting();
    writer.startSession(hostTime(0));
    PixelBuffer frame(320, 240);
    for (int i = 0; i < std::lround(seconds * 30); ++i) {
        paint(frame, i);
        ASSERT_TRUE(writer.appendVideo(track, frame, hostTime(i / 30.0)));
        if (i % 15 == 14) {
            ASSERT_TRUE(writer.flushFragment());
        }
    }
    if (finished) {
        writer.finish();
    } else {
        writer.flushFragment();
    }
}

// The same for sound: an M4A with one stereo AAC track, fragments every half second.
void writeSound(const std::filesystem::path& file, double seconds) {
    MediaWriter writer(file, MediaFileType::AppleM4A);
    const int track = writer.addAudioTrack({});
    writer.startWriting();
    writer.startSession(hostTime(0));
    for (int64_t frame = 0; frame < std::llround(seconds * 48000); frame += 4800) {
        ASSERT_TRUE(writer.appendAudio(track, tone(frame, 4800)));
        if (frame % 24000 == 19200) {
            ASSERT_TRUE(writer.flushFragment());
        }
    }
    writer.flushFragment();
}

std::vector<FileBox> boxesOfType(const std::vector<FileBox>& boxes, const std::string& type) {
    std::vector<FileBox> found;
    for (const auto& box : boxes) {
        if (box.type == type) {
            found.push_back(box);
        }
    }
    return found;
}

// Where to cut a file, found from its boxes.
struct Cut {
    const char* name;
    bool finished; // cut the finished movie (index at the front) instead of the fragmented one
    int64_t (*offset)(const std::vector<FileBox>& boxes, int64_t size);
    // Whether the file's index still lists frames that are not there whole. A fragment whose header is
    // cut is not read at all: the file then looks like one that ended before it.
    bool listsMissingFrames;
};

const Cut kCuts[] = {
    {"InsideTheFirstFragmentHeader", false,
     [](const std::vector<FileBox>& b, int64_t) { return boxesOfType(b, "moof").at(0).offset + 20; }, false},
    {"InsideTheFirstFragmentData", false,
     [](const std::vector<FileBox>& b, int64_t) { return boxesOfType(b, "mdat").at(0).offset + 100; }, true},
    {"InsideALaterFragmentHeader", false,
     [](const std::vector<FileBox>& b, int64_t) { return boxesOfType(b, "moof").at(3).offset + 40; }, false},
    {"InsideALaterFragmentData", false,
     [](const std::vector<FileBox>& b, int64_t) {
         const FileBox mdat = boxesOfType(b, "mdat").at(3);
         return mdat.offset + mdat.size / 2;
     },
     true},
    {"AtTheEndOfAFragment", false,
     [](const std::vector<FileBox>& b, int64_t) {
         const FileBox mdat = boxesOfType(b, "mdat").at(2);
         return mdat.offset + mdat.size;
     },
     false},
    {"OneByteShort", false, [](const std::vector<FileBox>&, int64_t size) { return size - 1; }, true},
    {"FinishedFileCutInItsData", true, [](const std::vector<FileBox>&, int64_t size) { return size * 3 / 5; },
     true},
};

class CutOffMovie : public testing::TestWithParam<Cut> {
protected:
    static void SetUpTestSuite() {
        folder = new TemporaryFolder("cut-off");
        writeMovie(folder->path() / "fragmented.mov", MediaFileType::QuickTimeMovie, false);
        writeMovie(folder->path() / "finished.mov", MediaFileType::QuickTimeMovie, true);
    }
    static void TearDownTestSuite() { delete folder; }
    static inline TemporaryFolder* folder = nullptr;
};

} // namespace

// A movie cut anywhere is read up to its last whole frame: its duration ends there, every frame before
// it decodes in order, a time past the end shows that frame, and nothing fails.
TEST_P(CutOffMovie, IsReadUpToItsLastWholeFrame) {
    const Cut& cut = GetParam();
    const auto original = folder->path() / (cut.finished ? "finished.mov" : "fragmented.mov");
    const auto size = static_cast<int64_t>(std::filesystem::file_size(original));
    const int64_t length = cut.offset(test::topLevelBoxes(original), size);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, size + 1);
    const auto packets = test::probePlacedPackets(original);
    ASSERT_EQ(packets.size(), 90u);
    const test::WholePackets whole = test::wholePacketsWithin(packets, length);
    const auto file = folder->path() / (std::string(cut.name) + ".mov");
    test::copyCutAt(original, file, length);

    const MediaAsset asset = MediaAsset::open(file);
    ASSERT_TRUE(asset.firstVideoTrack());
    EXPECT_NEAR(asset.durationSeconds(), whole.end, 1e-3) << whole.count << " whole frames";
    EXPECT_NEAR(asset.firstVideoTrack()->durationSeconds, whole.end, 1e-3);
    EXPECT_EQ(asset.isCutOff(), cut.listsMissingFrames);
    EXPECT_LT(whole.count, packets.size());
    std::cout << "[ seconds ] " << cut.name << ": recorded " << packets.back().pts + packets.back().duration
              << " s, kept " << whole.end << " s (" << whole.count << " of " << packets.size()
              << " frames)\n";

    VideoTrackDecoder decoder(file, asset.firstVideoTrack()->streamIndex);
    size_t decoded = 0;
    double last = -1;
    while (const auto frame = decoder.nextFrame()) {
        EXPECT_NEAR(frame->sourceSeconds, packets[decoded].pts, 1e-3);
        last = frame->sourceSeconds;
        ++decoded;
    }
    EXPECT_EQ(decoded, whole.count);
    const auto past = decoder.frameAt(whole.end + 5);
    EXPECT_EQ(past.has_value(), whole.count > 0);
    if (past) {
        EXPECT_NEAR(past->sourceSeconds, last, 1e-3);
        EXPECT_NEAR(past->sourceSeconds, whole.lastPts, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, CutOffMovie, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<Cut>& param) {
                             return std::string(param.param.name);
                         });

// A movie cut inside its index cannot be read at all: opening it fails as for any unreadable file.
TEST(CutOffMedia, AMovieCutInsideItsIndexCannotBeOpened) {
    TemporaryFolder folder;
    const auto original = folder.path() / "finished.mov";
    writeMovie(original, MediaFileType::QuickTimeMovie, true, 1);
    // Inside the table of the frames' times.
    std::ifstream in(original, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto table = bytes.find("stts");
    ASSERT_NE(table, std::string::npos);
    ASSERT_LT(table, bytes.find("mdat"));
    const auto file = folder.path() / "display.mov";
    test::copyCutAt(original, file, static_cast<int64_t>(table) + 12);
    EXPECT_THROW(MediaAsset::open(file), MediaError);
    EXPECT_FALSE(MediaAsset::openIfReadable(file).has_value());
}

// Sound cut off in the middle of a fragment ends there: reading on past it gives silence, not a failure;
// a warning says why.
TEST(CutOffMedia, SoundEndsAtItsLastWholeFrameAndPlaysSilenceAfter) {
    TemporaryFolder folder;
    const auto original = folder.path() / "whole.m4a";
    writeSound(original, 3);
    const auto packets = test::probePlacedPackets(original, "a");
    const auto mdat = boxesOfType(test::topLevelBoxes(original), "mdat").at(3);
    const int64_t length = mdat.offset + mdat.size / 2;
    const test::WholePackets whole = test::wholePacketsWithin(packets, length);
    const auto file = folder.path() / "mic.m4a";
    test::copyCutAt(original, file, length);

    std::mutex lock;
    std::vector<std::string> warnings;
    setLogThreshold(LogLevel::warning);
    setLogSink([&](LogLevel, std::string_view category, std::string_view text) {
        if (category == "media") {
            std::lock_guard guard(lock);
            warnings.emplace_back(text);
        }
    });
    const MediaAsset asset = MediaAsset::open(file);
    EXPECT_TRUE(asset.isCutOff());
    EXPECT_NEAR(asset.durationSeconds(), whole.end, 1e-3);
    ASSERT_EQ(asset.tracks(MediaKind::audio).size(), 1u);

    AudioTrackDecoder decoder(file, asset.tracks(MediaKind::audio)[0].streamIndex);
    const int64_t end = std::llround(whole.end * AudioTrackDecoder::kSampleRate);
    std::vector<float> left(48000), right(48000);
    // The second before the cut holds the tone, the second after it silence.
    decoder.read(end - 48000 - 2400, left.data(), right.data(), left.size());
    float loudest = 0;
    for (float sample : left) {
        loudest = std::max(loudest, std::abs(sample));
    }
    EXPECT_GT(loudest, 0.3f);
    decoder.read(end + 2400, left.data(), right.data(), left.size());
    for (float sample : left) {
        ASSERT_EQ(sample, 0.0f);
    }
    setLogSink({});
    setLogThreshold(std::nullopt);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].find("\"mic.m4a\" is cut off"), std::string::npos) << warnings[0];
}

namespace {

struct FailingWrite {
    const char* name;
    MediaFileType type;
    int64_t limit; // bytes a file may grow to
};

// Which boxes a file that a writer left is made of, and whether they cover it exactly.
bool endsWithAWholeBox(const std::filesystem::path& file) {
    const auto boxes = test::topLevelBoxes(file);
    return !boxes.empty() &&
           boxes.back().offset + boxes.back().size == static_cast<int64_t>(std::filesystem::file_size(file));
}

class WriteFailure : public testing::TestWithParam<FailingWrite> {};

} // namespace

// A write that fails half-way through a fragment (here: the file reaches the size it may have) cuts the
// file back to its last whole fragment: the file ends with a whole box, every sample in it reads back
// without an error, and the failure is told once.
TEST_P(WriteFailure, LeavesTheFileEndingWithItsLastWholeFragment) {
    const FailingWrite& c = GetParam();
    TemporaryFolder folder;
    const auto file = folder.path() / (c.type == MediaFileType::AppleM4A ? "mic.m4a" : "display.mov");
    const auto report = folder.path() / "reason.txt";
    // In a process of its own: the size limit holds for every file the process writes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        std::string reason;
        bool cutShort = false;
        {
            MediaWriter writer(file, c.type);
            const bool video = c.type != MediaFileType::AppleM4A;
            const int track =
                video ? writer.addVideoTrack({VideoCodec::H264, 320, 240, 2'000'000, 30, 30, true})
                      : writer.addAudioTrack({});
            writer.setFailureHandler([&](const std::string& r) { reason += r + ";"; });
            writer.startWriting();
            const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            writer.startSession(hostTime(0));
            PixelBuffer frame(320, 240);
            for (int i = 0; i < 300 && writer.status() == MediaWriter::Status::Writing; ++i) {
                if (video) {
                    paint(frame, i);
                    writer.appendVideo(track, frame, hostTime(i / 30.0));
                } else {
                    writer.appendAudio(track, tone(i * 4800, 4800));
                }
                if (i % 5 == 4) {
                    writer.flushFragment();
                }
            }
            cutShort = writer.wasCutShort();
        }
        std::ofstream(report) << reason << (cutShort ? "cut" : "whole");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string told;
    std::getline(std::ifstream(report), told);
    EXPECT_EQ(told, "File too large;cut");

    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(file)), c.limit);
    EXPECT_TRUE(endsWithAWholeBox(file));
    const auto boxes = test::topLevelBoxes(file);
    EXPECT_EQ(boxes.back().type, "mdat");
    const std::string kind = c.type == MediaFileType::AppleM4A ? "a" : "v";
    const auto errors =
        test::runCommand("ffmpeg -v error -i " + test::shellQuote(file.string()) + " -f null - 2>&1");
    EXPECT_EQ(errors, "") << "the file does not decode cleanly";
    const auto packets = test::probePlacedPackets(file, kind);
    ASSERT_FALSE(packets.empty());
    const MediaAsset asset = MediaAsset::open(file);
    EXPECT_FALSE(asset.isCutOff());
    EXPECT_NEAR(asset.durationSeconds(), packets.back().pts + packets.back().duration, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WriteFailure,
    testing::Values(FailingWrite{"MovieAfterAFewFragments", MediaFileType::QuickTimeMovie, 150'000},
                    FailingWrite{"MovieLater", MediaFileType::QuickTimeMovie, 700'000},
                    FailingWrite{"Mpeg4", MediaFileType::MPEG4, 300'000},
                    FailingWrite{"Sound", MediaFileType::AppleM4A, 60'000}),
    [](const testing::TestParamInfo<FailingWrite>& param) { return std::string(param.param.name); });

} // namespace qv
