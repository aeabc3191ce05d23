#include "media/MediaWriter.h"
#include "platform/PlatformError.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

using test::probeMedia;
using test::probePackets;
using test::TemporaryFolder;

// A moving picture: a bar that sweeps across a gradient, so every frame differs and encoders must
// spend bits on it.
void paintFrame(PixelBuffer& buffer, int index) {
    for (int y = 0; y < buffer.height(); ++y) {
        uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width(); ++x) {
            const bool bar = ((x + index * 7) / 16) % 5 == 0;
            row[x * 4] = static_cast<uint8_t>(bar ? 255 : (x * 3 + index) & 0xFF);
            row[x * 4 + 1] = static_cast<uint8_t>(bar ? 255 : (y * 5 + index * 3) & 0xFF);
            row[x * 4 + 2] = static_cast<uint8_t>(bar ? 255 : ((x ^ y) + index * 11) & 0xFF);
            row[x * 4 + 3] = 255;
        }
    }
}

AudioSampleBuffer sine(double frequency, int rate, int channels, AudioSampleFormat format, int64_t firstFrame,
                       int frames, MediaTime pts) {
    AudioSampleBuffer buffer;
    buffer.format = format;
    buffer.sampleRate = rate;
    buffer.channels = channels;
    buffer.presentationTime = pts;
    buffer.bytes.resize(static_cast<size_t>(frames) * buffer.bytesPerFrame());
    for (int i = 0; i < frames; ++i) {
        const double s = 0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(firstFrame + i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (format == AudioSampleFormat::Float32) {
                reinterpret_cast<float*>(buffer.bytes.data())[i * channels + c] = static_cast<float>(s);
            } else {
                reinterpret_cast<int16_t*>(buffer.bytes.data())[i * channels + c] =
                    static_cast<int16_t>(std::lround(s * 32767));
            }
        }
    }
    return buffer;
}

double number(const nlohmann::json& j, const char* key) {
    return std::stod(j.value(key, std::string("nan")));
}

// Offset of a top-level box ("moov", "mdat") in a movie file, or -1.
long boxOffset(const std::filesystem::path& file, const std::string& type) {
    std::ifstream in(file, std::ios::binary);
    long offset = 0;
    for (;;) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            return -1;
        }
        uint64_t size = (uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        if (std::string(reinterpret_cast<char*>(header) + 4, 4) == type) {
            return offset;
        }
        if (size == 1) {
            unsigned char large[8];
            in.read(reinterpret_cast<char*>(large), 8);
            size = 0;
            for (unsigned char b : large) {
                size = (size << 8) | b;
            }
        }
        if (size < 8) {
            return -1;
        }
        offset += static_cast<long>(size);
        in.seekg(offset);
    }
}

MediaTime at(double seconds) {
    return MediaTime::fromSeconds(seconds, 1'000'000'000);
}

} // namespace

TEST(MediaWriter, H264MovieHasTheSettingsItWasGiven) {
    TemporaryFolder folder;
    const auto file = folder.path() / "display.mov";
    MediaWriter writer(file, MediaFileType::QuickTimeMovie);
    VideoTrackSettings settings;
    settings.width = 640;
    settings.height = 360;
    settings.averageBitRate = 2'000'000;
    settings.maxKeyFrameInterval = 30;
    settings.expectedFrameRate = 30;
    settings.expectsMediaDataInRealTime = true;
    const int track = writer.addVideoTrack(settings);
    writer.startWriting();
    EXPECT_EQ(writer.status(), MediaWriter::Status::Writing);

    const double origin = 1000.25; // a host-clock time: the file starts at its first frame
    writer.startSession(at(origin));
    PixelBuffer frame(640, 360);
    for (int i = 0; i < 120; ++i) {
        paintFrame(frame, i);
        EXPECT_TRUE(writer.appendVideo(track, frame, at(origin + i / 30.0)));
    }
    EXPECT_FALSE(writer.appendVideo(track, frame, at(origin + 119 / 30.0))) << "equal time must be refused";
    EXPECT_FALSE(writer.appendVideo(track, frame, at(origin - 1))) << "before the session";
    writer.finish();
    EXPECT_EQ(writer.status(), MediaWriter::Status::Completed);
    EXPECT_FALSE(writer.appendVideo(track, frame, at(origin + 10)));

    const auto info = probeMedia(file);
    ASSERT_TRUE(info.contains("streams"));
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 640);
    EXPECT_EQ(v["height"], 360);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v.value("color_space", ""), "bt709");
    EXPECT_EQ(v.value("color_primaries", ""), "bt709");
    EXPECT_EQ(v.value("color_transfer", ""), "bt709");
    EXPECT_EQ(v.value("color_range", ""), "tv");
    EXPECT_NEAR(number(info["format"], "duration"), 4.0, 1.0 / 30 + 1e-3);
    EXPECT_NEAR(number(v, "start_time"), 0.0, 1e-3);
    EXPECT_NEAR(number(v, "bit_rate"), 2'000'000, 2'000'000 * 0.25);

    const auto packets = probePackets(file);
    ASSERT_EQ(packets.size(), 120u);
    int sinceKey = 0;
    int keys = 0;
    for (const auto& p : packets) {
        sinceKey = p.key ? 0 : sinceKey + 1;
        keys += p.key ? 1 : 0;
        EXPECT_LT(sinceKey, 30);
    }
    EXPECT_GE(keys, 4);
    // Finished into a standard file with the index at the front.
    const long moov = boxOffset(file, "moov");
    const long mdat = boxOffset(file, "mdat");
    EXPECT_GE(moov, 0);
    EXPECT_GT(mdat, moov);
    EXPECT_EQ(boxOffset(file, "moof"), -1);
}

// The settings x264 wrote into the stream ("… threads=2 … rc_lookahead=5 …"): the value of `key`, or -1.
int x264Setting(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t options = bytes.find("x264 - core");
    if (options == std::string::npos) {
        return -1;
    }
    const size_t at = bytes.find(" " + key + "=", options);
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoi(bytes.c_str() + at + key.size() + 2);
}

// An offline encode above 1080p keeps its pictures in flight bounded (an export drawn at 1440p or 2160p
// held ~750 MiB in the encoder with x264's own thread count); at 1080p and below x264 chooses.
TEST(MediaWriter, OfflineH264AboveFullHdBoundsItsThreadsAndLookAhead) {
    struct Case {
        int width, height;
        bool bounded;
    };
    for (const Case c : {Case{2560, 1440, true}, Case{1920, 1080, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TemporaryFolder folder;
        const auto file = folder.path() / "export.mp4";
        MediaWriter writer(file, MediaFileType::MPEG4);
        VideoTrackSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.averageBitRate = 8'000'000;
        settings.expectedFrameRate = 30;
        const int track = writer.addVideoTrack(settings);
        writer.startWriting();
        writer.startSession(MediaTime::zero());
        PixelBuffer frame(c.width, c.height);
        for (int i = 0; i < 8; ++i) {
            paintFrame(frame, i);
            ASSERT_TRUE(writer.appendVideo(track, frame, at(i / 30.0)));
        }
        writer.finish();
        ASSERT_EQ(probePackets(file).size(), 8u);
        const int threads = x264Setting(file, "threads");
        const int lookAhead = x264Setting(file, "rc_lookahead");
        if (c.bounded) {
            EXPECT_GE(threads, 1);
            EXPECT_LE(threads, 2);
            EXPECT_EQ(lookAhead, 5);
        } else {
            EXPECT_EQ(lookAhead, 10) << "the preset's own look-ahead";
        }
    }
}

TEST(MediaWriter, ColoursAreConvertedAsTagged) {
    TemporaryFolder folder;
    const auto file = folder.path() / "red.mp4";
    MediaWriter writer(file, MediaFileType::MPEG4);
    VideoTrackSettings settings;
    settings.width = 64;
    settings.height = 64;
    const int track = writer.addVideoTrack(settings);
    writer.startWriting();
    writer.startSession(MediaTime::zero());
    PixelBuffer frame(64, 64);
    frame.fill(0, 0, 255, 255); // red
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.appendVideo(track, frame, MediaTime(i, 30)));
    }
    writer.finish();
    const auto yuv = test::decodeRawVideo(file, "yuv420p");
    ASSERT_GE(yuv.size(), 64u * 64 * 3 / 2);
    // BT.709 limited red is Y 63, U 102, V 240 (BT.601 would be 81, 90, 240).
    EXPECT_NEAR(yuv[64 * 32 + 32], 63, 2);
    EXPECT_NEAR(yuv[64 * 64 + 32 * 16 + 16], 102, 2);
    EXPECT_NEAR(yuv[64 * 64 + 32 * 32 + 32 * 16 + 16], 240, 2);
}

TEST(MediaWriter, AacTrackFromMonoInt16AtAnotherRateIsStereo48k) {
    TemporaryFolder folder;
    const auto file = folder.path() / "mic.m4a";
    MediaWriter writer(file, MediaFileType::AppleM4A);
    const int track = writer.addAudioTrack({48000, 2, 128000});
    writer.startWriting();
    const double origin = 50.0;
    writer.startSession(at(origin));
    // 2 s of 440 Hz in 10 ms chunks from a 44.1 kHz mono source.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(writer.appendAudio(
            track, sine(440, 44100, 1, AudioSampleFormat::Int16, i * 441, 441, at(origin + i * 0.01))));
    }
    writer.finish();
    const auto info = probeMedia(file);
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& a = info["streams"][0];
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_NEAR(number(info["format"], "duration"), 2.0, 0.03);
    EXPECT_NEAR(number(a, "bit_rate"), 128000, 128000 * 0.2);
    EXPECT_NE(info["format"].value("format_name", "").find("mp4"), std::string::npos);
    // Both channels carry the tone at full level (the mono source is not attenuated).
    const auto pcm = test::decodeRawAudio(file);
    double peakLeft = 0, peakRight = 0;
    for (size_t i = 48000; i + 1 < pcm.size() && i < 96000; i += 2) {
        peakLeft = std::max(peakLeft, double(std::fabs(pcm[i])));
        peakRight = std::max(peakRight, double(std::fabs(pcm[i + 1])));
    }
    EXPECT_NEAR(peakLeft, 0.5, 0.08);
    EXPECT_NEAR(peakRight, 0.5, 0.08);
}

TEST(MediaWriter, AudioGapsAreFilledAndOverlapsCutToKeepSync) {
    struct Case {
        const char* name;
        double secondStart; // where the second 0.5 s buffer claims to start
        double duration;    // of the file
    };
    const Case cases[] = {
        {"contiguous", 0.5, 1.0},
        {"jitter is ignored", 0.51, 1.0},
        {"gap of 0.3 s", 0.8, 1.3},
        {"overlap of 0.2 s", 0.3, 0.8},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const auto file = folder.path() / "a.m4a";
        MediaWriter writer(file, MediaFileType::AppleM4A);
        const int track = writer.addAudioTrack({48000, 2, 128000});
        writer.startWriting();
        writer.startSession(at(0));
        ASSERT_TRUE(
            writer.appendAudio(track, sine(440, 48000, 2, AudioSampleFormat::Float32, 0, 24000, at(0))));
        ASSERT_TRUE(writer.appendAudio(
            track, sine(440, 48000, 2, AudioSampleFormat::Float32, 24000, 24000, at(c.secondStart))));
        EXPECT_NEAR(writer.writtenSeconds(track), c.duration, 1e-3) << c.name;
        writer.finish();
        EXPECT_NEAR(number(probeMedia(file)["format"], "duration"), c.duration, 0.03) << c.name;
    }
}

TEST(MediaWriter, ProRes4444KeepsAlphaInAMovie) {
    TemporaryFolder folder;
    const auto file = folder.path() / "window.mov";
    MediaWriter writer(file, MediaFileType::QuickTimeMovie);
    VideoTrackSettings settings;
    settings.codec = VideoCodec::ProRes4444;
    settings.width = 96;
    settings.height = 64;
    const int track = writer.addVideoTrack(settings);
    writer.startWriting();
    writer.startSession(at(3));
    PixelBuffer frame(96, 64);
    frame.fill(0, 0, 0, 0); // fully transparent left half …
    for (int y = 0; y < 64; ++y) {
        for (int x = 48; x < 96; ++x) {
            uint8_t* p = frame.row(y) + x * 4;
            p[1] = 200;
            p[3] = 255; // … opaque green right half
        }
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writer.appendVideo(track, frame, at(3 + i / 30.0)));
    }
    writer.finish();
    const auto info = probeMedia(file);
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "prores");
    EXPECT_EQ(info["streams"][0]["profile"], "4444");
    // Compared as YUV: the ffmpeg command line would turn it back into RGB with BT.601.
    const auto yuva = test::decodeRawVideo(file, "yuva444p");
    const size_t plane = 96 * 64;
    ASSERT_GE(yuva.size(), plane * 4);
    const size_t left = 32 * 96 + 10, right = 32 * 96 + 80;
    EXPECT_LT(yuva[3 * plane + left], 5);
    EXPECT_GT(yuva[3 * plane + right], 250);
    // BT.709 limited green 200: Y 139, U 60, V 48.
    EXPECT_NEAR(yuva[right], 139, 2);
    EXPECT_NEAR(yuva[plane + right], 60, 2);
    EXPECT_NEAR(yuva[2 * plane + right], 48, 2);
}

TEST(MediaWriter, RefusesWhatItCannotWrite) {
    TemporaryFolder folder;
    EXPECT_THROW(MediaWriter(folder.path() / "missing" / "x.mov", MediaFileType::QuickTimeMovie),
                 PlatformError);
    EXPECT_THROW(MediaWriter("", MediaFileType::QuickTimeMovie), PlatformError);
    {
        MediaWriter writer(folder.path() / "odd.mp4", MediaFileType::MPEG4);
        EXPECT_THROW(writer.addVideoTrack({VideoCodec::H264, 641, 360}), PlatformError);
        EXPECT_THROW(writer.addVideoTrack({VideoCodec::ProRes4444, 640, 360}), PlatformError);
        EXPECT_THROW(writer.startWriting(), PlatformError) << "no tracks";
        EXPECT_EQ(writer.status(), MediaWriter::Status::Failed);
    }
    {
        MediaWriter writer(folder.path() / "a.m4a", MediaFileType::AppleM4A);
        EXPECT_THROW(writer.addVideoTrack({VideoCodec::H264, 64, 64}), PlatformError);
    }
    // An existing file is never overwritten.
    const auto existing = folder.path() / "existing.mov";
    std::ofstream(existing) << "keep me";
    MediaWriter writer(existing, MediaFileType::QuickTimeMovie);
    writer.addVideoTrack({VideoCodec::H264, 64, 64});
    try {
        writer.startWriting();
        FAIL() << "started over an existing file";
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos);
        EXPECT_EQ(writer.errorDescription(), e.what());
    }
    EXPECT_EQ(std::filesystem::file_size(existing), 7u);
    EXPECT_THROW(writer.finish(), PlatformError);
}

TEST(MediaWriter, AppendsBeforeTheSessionOrAfterCancelAreRefused) {
    TemporaryFolder folder;
    const auto file = folder.path() / "c.mov";
    MediaWriter writer(file, MediaFileType::QuickTimeMovie);
    const int track = writer.addVideoTrack({VideoCodec::H264, 64, 64});
    PixelBuffer frame(64, 64);
    EXPECT_FALSE(writer.appendVideo(track, frame, at(1))) << "not writing yet";
    writer.startWriting();
    EXPECT_FALSE(writer.appendVideo(track, frame, at(1))) << "no session yet";
    EXPECT_FALSE(writer.appendVideo(track + 1, frame, at(1))) << "no such track";
    writer.startSession(at(1));
    EXPECT_TRUE(writer.appendVideo(track, frame, at(1)));
    writer.cancel();
    EXPECT_EQ(writer.status(), MediaWriter::Status::Cancelled);
    EXPECT_FALSE(writer.appendVideo(track, frame, at(2)));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A process that dies while writing (no finish, no destructor) leaves a file that plays up to its last
// second.
TEST(MediaWriter, AKilledWriterLeavesAReadableFile) {
    TemporaryFolder folder;
    const auto file = folder.path() / "display.mov";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* writer = new MediaWriter(file, MediaFileType::QuickTimeMovie);
        VideoTrackSettings settings{VideoCodec::H264, 320, 240, 1'000'000, 30, 30, true};
        const int track = writer->addVideoTrack(settings);
        writer->startWriting();
        writer->startSession(at(0));
        PixelBuffer frame(320, 240);
        for (int i = 0; i < 90; ++i) {
            paintFrame(frame, i);
            writer->appendVideo(track, frame, at(i / 30.0));
        }
        _exit(0); // as if killed: nothing is flushed or finished
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const auto packets = probePackets(file);
    ASSERT_FALSE(packets.empty());
    EXPECT_GE(packets.back().pts, 3.0 - 1.0 - 1.0 / 30 - 1e-3) << "more than a second was lost";
}

// A live H.264 writer holds no frame back: once flushed, every frame appended so far is in the file, at
// the time it was given, while the writer is still open (a still screen after a change loses nothing
// when the process dies).
TEST(MediaWriter, LiveVideoReachesTheFileAsItIsAppended) {
    TemporaryFolder folder;
    const auto file = folder.path() / "display.mov";
    MediaWriter writer(file, MediaFileType::QuickTimeMovie);
    VideoTrackSettings settings{VideoCodec::H264, 640, 360, 2'000'000, 30, 30, true};
    const int track = writer.addVideoTrack(settings);
    writer.startWriting();
    writer.startSession(at(0));
    PixelBuffer frame(640, 360);
    int appended = 0;
    for (const int count : {1, 3, 7}) {
        for (; appended < count; ++appended) {
            paintFrame(frame, appended);
            // Irregular times, as a screen that changes now and then gives them.
            ASSERT_TRUE(writer.appendVideo(track, frame, at(appended * appended / 30.0)));
        }
        ASSERT_TRUE(writer.flushFragment());
        const auto packets = probePackets(file);
        ASSERT_EQ(packets.size(), static_cast<size_t>(count)) << "frames held back by the encoder";
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(packets[i].pts, i * i / 30.0, 1e-3) << i;
        }
    }
    writer.finish();
}

// A file deleted while it is written is noticed at the next push to the disk: the writer fails, tells its
// handler once why, and refuses later appends.
TEST(MediaWriter, AFileRemovedWhileWritingFailsTheWriter) {
    TemporaryFolder folder;
    const auto file = folder.path() / "mic.m4a";
    MediaWriter writer(file, MediaFileType::AppleM4A);
    const int track = writer.addAudioTrack({});
    std::vector<std::string> reasons;
    writer.setFailureHandler([&](const std::string& reason) { reasons.push_back(reason); });
    writer.startWriting();
    writer.startSession(at(0));
    ASSERT_TRUE(writer.appendAudio(track, sine(440, 48000, 2, AudioSampleFormat::Float32, 0, 4800, at(0))));
    ASSERT_TRUE(writer.flushFragment());
    std::filesystem::remove(file);
    EXPECT_FALSE(writer.flushFragment());
    EXPECT_EQ(writer.status(), MediaWriter::Status::Failed);
    EXPECT_FALSE(
        writer.appendAudio(track, sine(440, 48000, 2, AudioSampleFormat::Float32, 4800, 4800, at(0.1))));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "the file was removed while it was being written");
    EXPECT_EQ(writer.errorDescription(), "\"mic.m4a\" was removed while it was being written.");
}

TEST(MediaWriter, ConcurrentAudioAndVideoAppendsWithAFinishInTheirMidst) {
    TemporaryFolder folder;
    const auto file = folder.path() / "both.mp4";
    MediaWriter writer(file, MediaFileType::MPEG4);
    const int video = writer.addVideoTrack({VideoCodec::H264, 160, 120, 500'000, 30, 30, true});
    const int audio = writer.addAudioTrack({48000, 2, 128000});
    writer.startWriting();
    writer.startSession(at(0));
    std::atomic<bool> finished{false};
    std::thread videoThread([&] {
        PixelBuffer frame(160, 120);
        for (int i = 0; i < 600 && !finished; ++i) {
            paintFrame(frame, i);
            writer.appendVideo(video, frame, at(i / 30.0));
        }
    });
    std::thread audioThread([&] {
        for (int i = 0; i < 2000 && !finished; ++i) {
            writer.appendAudio(audio,
                               sine(440, 48000, 2, AudioSampleFormat::Float32, i * 480, 480, at(i * 0.01)));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NO_THROW(writer.finish());
    finished = true;
    videoThread.join();
    audioThread.join();
    EXPECT_EQ(writer.status(), MediaWriter::Status::Completed);
    const auto info = probeMedia(file);
    ASSERT_EQ(info["streams"].size(), 2u);
}

} // namespace qv
