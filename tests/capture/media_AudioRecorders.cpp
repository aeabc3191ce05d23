#include "capture/MicrophoneRecorder.h"
#include "capture/RecordingClock.h"
#include "capture/SystemAudioRecorder.h"
#include "model/CaptureError.h"
#include "platform/PlatformError.h"

#include "tests/support/AudioAnalysis.h"
#include "tests/support/ManualTime.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

// The microphone and system-audio recorders share their file side; these tests drive it with buffers as
// the capture streams deliver them (10 ms chunks stamped by sample count), on a clock whose time the test
// sets, and read the files back with FFmpeg.

namespace qv {

namespace {

constexpr double kAacFrame = 1024.0 / 48000;

// `frames` frames of a sine from frame `first` (counted from the start of the capture).
AudioSampleBuffer sine(int64_t first, int frames, double pts, int rate = 48000, int channels = 2,
                       AudioSampleFormat format = AudioSampleFormat::Float32, double frequency = 440) {
    AudioSampleBuffer b;
    b.format = format;
    b.sampleRate = rate;
    b.channels = channels;
    b.presentationTime = MediaTime::fromSeconds(pts, 1'000'000'000);
    b.bytes.resize(static_cast<size_t>(frames) * b.bytesPerFrame());
    for (int i = 0; i < frames; ++i) {
        const double s = 0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(first + i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (format == AudioSampleFormat::Float32) {
                reinterpret_cast<float*>(b.bytes.data())[i * channels + c] = static_cast<float>(s);
            } else {
                reinterpret_cast<int16_t*>(b.bytes.data())[i * channels + c] =
                    static_cast<int16_t>(s * 32767);
            }
        }
    }
    return b;
}

void expectIncreasingPackets(const std::filesystem::path& file) {
    const auto packets = test::probePackets(file, "a");
    ASSERT_FALSE(packets.empty());
    for (size_t i = 1; i < packets.size(); ++i) {
        ASSERT_GT(packets[i].pts, packets[i - 1].pts) << "packet " << i;
    }
}

} // namespace

// 3 s of sound with a 1 s pause: what was handled while paused is missing (the microphone hears 1 kHz
// then, 440 Hz otherwise), the rest follows on without a gap, and a chunk captured in the pause but
// handled only after the resume is not written over what came before it.
TEST(MicrophoneRecorder, PauseShortensTheFileByThePause) {
    test::TemporaryFolder folder;
    test::ManualTime time;
    time.seconds = 100;
    auto clock = std::make_shared<RecordingClock>(time.source());
    MicrophoneRecorder recorder;
    recorder.prepare(folder.path(), clock);
    recorder.start();
    clock->start();
    const double latency = 0.015; // each chunk is handled this long after its first sample
    bool staleSent = false;
    for (int chunk = 0; chunk < 300; ++chunk) {
        const double pts = 100.0 + chunk * 0.010;
        time.seconds = pts + latency;
        if (std::abs(time.seconds - 101.0) < 0.005) {
            clock->pause();
        }
        if (std::abs(time.seconds - 102.0) < 0.005) {
            clock->resumeNow();
        }
        const bool inPause = pts + 0.010 > 101.0 && pts < 102.0;
        recorder.append(
            sine(chunk * 480, 480, pts, 48000, 2, AudioSampleFormat::Float32, inPause ? 1000 : 440));
        if (!staleSent && time.seconds > 102.1) {
            // Held up somewhere: captured at 101.5, in the pause.
            recorder.append(sine(0, 480, 101.5, 48000, 2, AudioSampleFormat::Float32, 1000));
            staleSent = true;
        }
    }
    recorder.stop();
    const auto file = folder.path() / "mic.m4a";
    EXPECT_EQ(recorder.outputURL(), file);
    EXPECT_NEAR(test::probedDuration(file), 2.0, kAacFrame);
    expectIncreasingPackets(file);
    const auto samples = test::decodeRawAudio(file);
    EXPECT_NEAR(test::dominantFrequency(samples, 2, 0, 48000), 440, 1);
    // Around the place of the pause, in steps of 0.1 s: no sound of the pause.
    for (size_t from = 40000; from + 4800 < 56000; from += 2400) {
        EXPECT_NEAR(test::dominantFrequency(samples, 2, 0, 48000, from, 4800), 440, 10)
            << from / 48000.0 << " s";
    }
}

// Whatever the microphone delivers, the file is stereo AAC at 48 kHz and 128 kbit/s; a mono microphone
// is heard on both sides.
TEST(MicrophoneRecorder, MonoInputGivesAStereo48kHzAacFile) {
    struct Case {
        int rate;
        int channels;
        AudioSampleFormat format;
    };
    for (const Case c : {Case{44100, 1, AudioSampleFormat::Int16}, Case{48000, 1, AudioSampleFormat::Float32},
                         Case{16000, 2, AudioSampleFormat::Int16}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
        test::TemporaryFolder folder;
        test::ManualTime time;
        auto clock = std::make_shared<RecordingClock>(time.source());
        MicrophoneRecorder recorder;
        recorder.prepare(folder.path(), clock);
        clock->start();
        const int chunk = c.rate / 100;
        for (int i = 0; i < 200; ++i) {
            recorder.append(
                sine(static_cast<int64_t>(i) * chunk, chunk, 5.0 + i * 0.01, c.rate, c.channels, c.format));
        }
        recorder.stop();
        const auto file = folder.path() / "mic.m4a";
        const auto info = test::probeMedia(file);
        ASSERT_EQ(info["streams"].size(), 1u);
        const auto& stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["sample_rate"], "48000");
        EXPECT_EQ(stream["channels"], 2);
        EXPECT_NEAR(std::stod(stream.value("bit_rate", std::string("0"))), 128000, 16000);
        EXPECT_NEAR(test::probedDuration(file), 2.0, kAacFrame);
        const auto samples = test::decodeRawAudio(file);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(test::dominantFrequency(samples, 2, channel, 48000), 440, 1);
            EXPECT_NEAR(test::rmsLevel(samples, 2, channel, 4800, 48000), 0.5 / std::sqrt(2.0), 0.05);
        }
    }
}

// Buffers before prepare and after stop are dropped without complaint; start does nothing; stop twice is
// harmless.
TEST(MicrophoneRecorder, BuffersOutsidePrepareAndStopAreDropped) {
    test::TemporaryFolder folder;
    test::ManualTime time;
    auto clock = std::make_shared<RecordingClock>(time.source());
    MicrophoneRecorder recorder;
    recorder.append(sine(0, 480, 0.0)); // not prepared
    EXPECT_NO_THROW(recorder.start());
    recorder.prepare(folder.path(), clock);
    clock->start();
    for (int i = 0; i < 100; ++i) {
        recorder.append(sine(i * 480, 480, 1.0 + i * 0.01));
    }
    recorder.stop();
    recorder.append(sine(100 * 480, 480, 2.0)); // stopped
    recorder.stop();
    EXPECT_NEAR(test::probedDuration(folder.path() / "mic.m4a"), 1.0, kAacFrame);
}

// The file spans the clock's start to its stop. Buffers captured before the start are left out and the one
// over it is cut there (a device's first buffer holds what it gathered before it was read). Sound captured
// before the stop but handled after it is written, the buffer over the stop is cut there, what comes after
// it is left out, and the encoder's padding of the last frame is cut too.
TEST(MicrophoneRecorder, SpansTheClocksStartToItsStopTime) {
    test::TemporaryFolder folder;
    test::ManualTime time;
    time.seconds = 1.0;
    auto clock = std::make_shared<RecordingClock>(time.source());
    MicrophoneRecorder recorder;
    recorder.prepare(folder.path(), clock);
    clock->start();
    // Five buffers wholly before the start (from 0.935 s), one over it (0.995 s to 1.005 s).
    const auto buffer = [](int i) { return sine((i + 6) * 480, 480, 0.995 + i * 0.01); };
    for (int i = -6; i < 50; ++i) {
        recorder.append(buffer(i));
    }
    time.seconds = 1.555;
    clock->stop();
    // Sound reaches the recorder tens of milliseconds after it was captured.
    for (int i = 50; i < 100; ++i) {
        recorder.append(buffer(i));
    }
    recorder.stop();
    EXPECT_NEAR(test::probedDuration(folder.path() / "mic.m4a"), 0.555, 0.002);
    expectIncreasingPackets(folder.path() / "mic.m4a");
}

// The writer rule: a writer that cannot be made passes the platform's error on; one that refuses to start
// becomes writerFailed with its reason. The system-audio recorder without a filter fails before making a
// file.
TEST(AudioRecorders, PrepareFailures) {
    test::TemporaryFolder folder;
    auto clock = std::make_shared<RecordingClock>();
    {
        MicrophoneRecorder recorder;
        EXPECT_THROW(recorder.prepare(folder.path() / "missing", clock), PlatformError);
    }
    {
        std::ofstream(folder.path() / "mic.m4a") << "taken";
        MicrophoneRecorder recorder;
        try {
            recorder.prepare(folder.path(), clock);
            FAIL() << "an existing file must not be overwritten";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), CaptureError::Kind::writerFailed);
            EXPECT_FALSE(error.text().empty());
        }
        recorder.stop();
    }
    {
        SystemAudioRecorder recorder;
        try {
            recorder.prepare(folder.path(), clock);
            FAIL() << "no filter";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), CaptureError::Kind::writerFailed);
            EXPECT_EQ(error.text(), "SystemAudioRecorder: no filter");
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "system-audio.m4a"));
        EXPECT_NO_THROW(recorder.start());
        recorder.stop();
    }
}

// Stopping while buffers keep coming: the file is finished with whatever was appended before, never
// under an append, and later buffers are dropped.
TEST(MicrophoneRecorder, StopWhileAppendingFinishesACleanFile) {
    for (int round = 0; round < 10; ++round) {
        test::TemporaryFolder folder;
        auto clock = std::make_shared<RecordingClock>();
        MicrophoneRecorder recorder;
        recorder.prepare(folder.path(), clock);
        clock->start();
        std::atomic<bool> running{true};
        std::atomic<int> appended{0};
        std::thread feeder([&] {
            const double first = clock->now().seconds();
            for (int i = 0; running; ++i) {
                recorder.append(sine(static_cast<int64_t>(i) * 480, 480, first + i * 0.01));
                ++appended;
            }
        });
        while (appended < 50 + round * 5) {
            std::this_thread::yield();
        }
        recorder.stop();
        running = false;
        feeder.join();
        const double seconds = test::probedDuration(folder.path() / "mic.m4a");
        EXPECT_GT(seconds, 0.4);
        EXPECT_LT(seconds, appended * 0.01 + kAacFrame);
    }
}

} // namespace qv
