#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "pulse/AudioCaptureStream.h"
#include "pulse/AudioSources.h"
#include "pulse/MicrophoneCapture.h"

#include "tests/support/AudioAnalysis.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The private desktop's sound server: its default source is a mono 440 Hz sine ("qv_sine"), its default
// output a null sink ("qv_null") whose monitor is what the computer plays.

namespace qv {

namespace {

using namespace std::chrono_literals;

// Everything a stream handed over, with the thread it arrived on.
struct Collected {
    std::mutex lock;
    std::vector<AudioSampleBuffer> chunks;
    bool onQueue = true;

    std::vector<AudioSampleBuffer> take() {
        std::lock_guard guard(lock);
        return chunks;
    }
    size_t count() {
        std::lock_guard guard(lock);
        return chunks.size();
    }
    double seconds() {
        std::lock_guard guard(lock);
        double covered = 0;
        for (const auto& chunk : chunks) {
            covered += chunk.durationSeconds();
        }
        return covered;
    }
};

AudioCaptureStream::SampleHandler collectInto(Collected& collected, SerialQueue& queue) {
    return [&collected, &queue](AudioSampleBuffer&& chunk) {
        std::lock_guard guard(collected.lock);
        collected.onQueue = collected.onQueue && queue.isCurrent();
        collected.chunks.push_back(std::move(chunk));
    };
}

std::vector<float> samplesOf(const std::vector<AudioSampleBuffer>& chunks) {
    std::vector<float> all;
    for (const auto& chunk : chunks) {
        const auto* f = reinterpret_cast<const float*>(chunk.bytes.data());
        all.insert(all.end(), f, f + chunk.bytes.size() / sizeof(float));
    }
    return all;
}

// Records `seconds` from a stream and checks what every capture must satisfy: the format asked for,
// strictly increasing times that follow one another by sample count, and a first chunk stamped near the
// moment capture began.
std::vector<AudioSampleBuffer> recordAndCheck(const AudioCaptureConfiguration& configuration, double seconds,
                                              std::string* sourceName = nullptr) {
    SerialQueue queue("com.pelmora.quorvane.test.audio");
    Collected collected;
    AudioCaptureStream stream(configuration, &queue, collectInto(collected, queue));
    if (sourceName) {
        *sourceName = stream.sourceName();
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(collected.count(), 0u) << "nothing is captured before start()";
    const double startedAt = HostClock::nowSeconds();
    stream.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // A loaded sound server may hand the last fragments over late: wait for them (with a deadline)
    // rather than count them as lost.
    const double deadline = HostClock::nowSeconds() + 5;
    while (collected.seconds() < seconds - 0.3 && HostClock::nowSeconds() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const double recorded = HostClock::nowSeconds() - startedAt;
    stream.stop();
    const size_t atStop = collected.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collected.count(), atStop) << "nothing arrives after stop() returned";
    EXPECT_TRUE(collected.onQueue);

    auto chunks = collected.take();
    EXPECT_GT(chunks.size(), 10u);
    if (chunks.empty()) {
        return chunks;
    }
    // The first chunk belongs to the moment capture started, and the chunks cover the time recorded.
    const double first = chunks.front().presentationTime.seconds();
    EXPECT_GT(first, startedAt - 0.1);
    EXPECT_LT(first, startedAt + 0.1);
    double covered = 0;
    for (const auto& chunk : chunks) {
        covered += chunk.durationSeconds();
    }
    EXPECT_GT(covered, seconds - 0.3);
    EXPECT_LT(covered, recorded + 0.3);
    int resyncs = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].format, AudioSampleFormat::Float32);
        EXPECT_EQ(chunks[i].sampleRate, configuration.sampleRate);
        EXPECT_EQ(chunks[i].channels, configuration.channels);
        if (i > 0) {
            const double previousEnd =
                chunks[i - 1].presentationTime.seconds() + chunks[i - 1].durationSeconds();
            EXPECT_GT(chunks[i].presentationTime, chunks[i - 1].presentationTime);
            if (std::abs(chunks[i].presentationTime.seconds() - previousEnd) > 1e-6) {
                ++resyncs;
            }
        }
    }
    EXPECT_LE(resyncs, 2) << "chunks follow one another by sample count";
    return chunks;
}

} // namespace

TEST(AudioCaptureStream, DefaultSourceIsTheMicrophoneAndMonoArrivesOnBothChannels) {
    AudioCaptureConfiguration configuration;
    std::string name;
    const auto chunks = recordAndCheck(configuration, 1.5, &name);
    EXPECT_EQ(name, "qv_sine");
    const auto samples = samplesOf(chunks);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(test::dominantFrequency(samples, 2, channel, 48000), 440, 2) << "channel " << channel;
        EXPECT_GT(test::rmsLevel(samples, 2, channel), 0.05) << "channel " << channel;
    }
}

TEST(AudioCaptureStream, NamedSourceAndOtherFormat) {
    AudioCaptureConfiguration configuration;
    configuration.sourceName = "qv_sine";
    configuration.sampleRate = 44100;
    configuration.channels = 1;
    const auto chunks = recordAndCheck(configuration, 1.0);
    EXPECT_NEAR(test::dominantFrequency(samplesOf(chunks), 1, 0, 44100), 440, 2);
}

TEST(AudioCaptureStream, SystemAudioIsTheDefaultOutputsMonitor) {
    test::TonePlayer tone(1000, 10);
    ASSERT_TRUE(tone.waitUntilPlaying());
    AudioCaptureConfiguration configuration;
    configuration.device = AudioCaptureConfiguration::Device::DefaultSinkMonitor;
    std::string name;
    const auto chunks = recordAndCheck(configuration, 1.5, &name);
    tone.stop();
    EXPECT_EQ(name, "qv_null.monitor");
    const auto samples = samplesOf(chunks);
    // Skip the first 0.3 s in case the tone's first samples are still on their way.
    EXPECT_NEAR(test::dominantFrequency(samples, 2, 0, 48000, 14400), 1000, 2);
    EXPECT_GT(test::rmsLevel(samples, 2, 1, 14400), 0.05);
}

TEST(AudioCaptureStream, AnIdleOutputsMonitorStillBeginsAtStart) {
    // A null sink that nothing plays into sleeps 2 s between renders: its monitor's first sound comes late.
    const std::string index =
        test::runCommand("pactl load-module module-null-sink sink_name=qv_idle rate=48000 2>/dev/null");
    ASSERT_FALSE(index.empty());
    std::this_thread::sleep_for(300ms);
    AudioCaptureConfiguration configuration;
    configuration.sourceName = "qv_idle.monitor";
    const auto chunks = recordAndCheck(configuration, 2.5);
    test::runCommand("pactl unload-module " + index);
    EXPECT_LT(test::rmsLevel(samplesOf(chunks), 2, 0), 0.001);
}

TEST(AudioCaptureStream, UnknownSourceFailsAtCreationWithItsName) {
    SerialQueue queue("com.pelmora.quorvane.test.audio");
    AudioCaptureConfiguration configuration;
    configuration.sourceName = "no_such_microphone";
    try {
        AudioCaptureStream stream(configuration, &queue, [](AudioSampleBuffer&&) {});
        FAIL() << "a missing source must not make a stream";
    } catch (const PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find("no_such_microphone"), std::string::npos) << error.what();
    }
}

// A microphone that goes away after it was listed (unplugged) is named as the list showed it, by its
// description: its server name means nothing to the user.
TEST(AudioCaptureStream, AMicrophoneThatWentAwayIsNamedByItsDescription) {
    const std::string index =
        test::runCommand("pactl load-module module-null-source source_name=qv_unplugged "
                         "\"description='Desk Microphone 2'\" 2>/dev/null");
    ASSERT_FALSE(index.empty());
    std::optional<AudioSource> listed;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(listed = findAudioSource("qv_unplugged")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    test::runCommand("pactl unload-module " + index);
    ASSERT_TRUE(listed.has_value()) << "the new source was not listed";
    ASSERT_EQ(listed->description, "Desk Microphone 2");
    try {
        openMicrophoneCapture(listed->name, listed->description);
        FAIL() << "a source that went away must not open";
    } catch (const PlatformError& error) {
        EXPECT_EQ(std::string(error.what()), "The microphone \"Desk Microphone 2\" is not available.");
    }
}

TEST(AudioCaptureStream, NoSoundServerFailsQuickly) {
    const char* saved = std::getenv("PULSE_SERVER");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("PULSE_SERVER", "unix:/nonexistent/quorvane/pulse", 1);
    SerialQueue queue("com.pelmora.quorvane.test.audio");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(AudioCaptureStream(AudioCaptureConfiguration{}, &queue, [](AudioSampleBuffer&&) {}),
                 PlatformError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    if (previous) {
        setenv("PULSE_SERVER", previous->c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

TEST(AudioCaptureStream, StopFromTheHandlersQueueAndRepeatedStopsAreSafe) {
    SerialQueue queue("com.pelmora.quorvane.test.audio");
    std::atomic<int> after{0};
    std::atomic<bool> stopped{false};
    std::optional<AudioCaptureStream> stream;
    stream.emplace(AudioCaptureConfiguration{}, &queue, [&](AudioSampleBuffer&&) {
        if (stopped) {
            ++after;
        } else {
            stopped = true;
            stream->stop(); // from the handler itself: must not wait on its own queue
        }
    });
    stream->start();
    for (int i = 0; i < 100 && !stopped; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(stopped);
    queue.drain();
    std::this_thread::sleep_for(100ms);
    queue.drain();
    EXPECT_EQ(after.load(), 0);
    stream->stop();
    EXPECT_THROW(stream->start(), PlatformError);
    stream.reset();
}

} // namespace qv
