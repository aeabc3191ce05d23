#include "capture/DisplayRecorder.h"
#include "capture/MicrophoneRecorder.h"
#include "capture/RecordingStart.h"
#include "capture/SystemAudioRecorder.h"
#include "model/JsonFileWriter.h"
#include "platform/HostClock.h"
#include "pulse/PulseConnection.h"
#include "x11/ShareableContent.h"

#include "tests/support/AudioAnalysis.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

// Recordings with sound on the private desktop: its default source is a mono 440 Hz sine (the
// microphone), and what plays into its default output, a null sink, is the system audio.

namespace qv {

namespace {

using namespace std::chrono_literals;
using test::probeMedia;
using test::TemporaryFolder;

constexpr double kAacFrame = 1024.0 / 48000;

// Runs qv-record and returns its exit status and output (the session folder on success).
std::pair<int, std::string> runRecord(const std::string& arguments) {
    int rc = 0;
    std::string out = test::runCommand(test::toolPath("qv-record") + " " + arguments + " 2>&1", &rc);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return {rc, out};
}

// The start flow of the application with a microphone and system audio, as qv-record builds it.
RecordingOptions soundOptions(bool microphone, bool systemAudio) {
    RecordingTarget target;
    target.display = ShareableContent::current().displays.front();
    RecordingOptions options;
    options.display = makeDisplayCaptureSetup(target, options.quality, options.frameRate);
    if (microphone) {
        options.microphoneName = "QuorvaneSineMicrophone";
        options.microphoneDeviceID = "qv_sine";
    }
    options.systemAudioEnabled = systemAudio;
    const bool mic = microphone;
    options.buildOtherRecorders = [mic, systemAudio](RecordingSession& session) {
        if (systemAudio) {
            auto recorder = std::make_shared<SystemAudioRecorder>();
            recorder->filter = session.displayRecorder->filter;
            session.systemAudioRecorder = recorder;
        }
        if (mic) {
            session.microphoneRecorder = std::make_shared<MicrophoneRecorder>();
            session.displayRecorder->onMicrophoneSample = session.microphoneSampleForwarder();
        }
    };
    return options;
}

// A tone waiting in a paused playback stream of the default output, so that it sounds the moment
// `play()` is called (within the output's few milliseconds of latency).
class ReadyTone {
public:
    ReadyTone(double frequency, double seconds, double amplitude = 0.5) {
        const size_t frames = static_cast<size_t>(seconds * 48000);
        std::vector<float> samples(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            samples[2 * i] = samples[2 * i + 1] = static_cast<float>(
                amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 48000));
        }
        const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(float));
        m_bytes = bytes;
        PulseConnection::Lock lock(m_server);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
        m_stream = pa_stream_new(m_server.context(), "qv-test-ready-tone", &spec, nullptr);
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* server) { static_cast<PulseConnection*>(server)->signal(); },
            &m_server);
        pa_buffer_attr attributes{bytes * 2, bytes, 0, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
        pa_stream_connect_playback(m_stream, nullptr, &attributes, PA_STREAM_START_CORKED, nullptr, nullptr);
        const bool ready = m_server.waitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; });
        if (!ready || pa_stream_write(m_stream, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            throw std::runtime_error("could not prepare the tone: " + m_server.lastError());
        }
    }
    ~ReadyTone() {
        PulseConnection::Lock lock(m_server);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    void play() {
        PulseConnection::Lock lock(m_server);
        auto done = [](pa_stream*, int, void* server) { static_cast<PulseConnection*>(server)->signal(); };
        m_server.complete(pa_stream_cork(m_stream, 0, done, &m_server));
    }
    // Plays the tone and returns once the server has read all of it to play (false when it has not
    // within 30 s): a starved server may play it well after it was started.
    bool playToTheEnd() {
        play();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                PulseConnection::Lock lock(m_server);
                auto done = [](pa_stream*, int, void* server) {
                    static_cast<PulseConnection*>(server)->signal();
                };
                m_server.complete(pa_stream_update_timing_info(m_stream, done, &m_server));
                const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
                if (timing && !timing->read_index_corrupt && timing->read_index >= m_bytes) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    PulseConnection m_server;
    pa_stream* m_stream = nullptr;
    int64_t m_bytes = 0;
};

} // namespace

// The microphone file holds the sine source and the system-audio file what was played, each as stereo
// AAC at 48 kHz and 128 kbit/s as long as the recording; metadata.json names the microphone.
TEST(AudioRecording, MicrophoneAndSystemAudioHoldTheirOwnSound) {
    test::TonePlayer tone(1000, 20);
    ASSERT_TRUE(tone.waitUntilPlaying());
    TemporaryFolder root;
    const auto [rc, session] =
        runRecord("--root " + test::shellQuote(root.path().string()) + " --seconds 3 --mic --system-audio");
    ASSERT_EQ(rc, 0) << session;
    tone.stop();
    const double display = test::probedDuration(session + "/display.mov");
    for (const auto& [name, frequency] :
         {std::pair{"mic.m4a", 440.0}, std::pair{"system-audio.m4a", 1000.0}}) {
        SCOPED_TRACE(name);
        const auto file = session + "/" + name;
        const auto info = probeMedia(file);
        ASSERT_EQ(info["streams"].size(), 1u);
        const auto& stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["sample_rate"], "48000");
        EXPECT_EQ(stream["channels"], 2);
        EXPECT_NEAR(std::stod(stream.value("bit_rate", std::string("0"))), 128000, 24000);
        EXPECT_NEAR(test::probedDuration(file), display, 0.1);
        const auto samples = test::decodeRawAudio(file);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(test::dominantFrequency(samples, 2, channel, 48000, 4800), frequency, 2) << channel;
            EXPECT_GT(test::rmsLevel(samples, 2, channel, 4800), 0.05) << channel;
        }
    }
    const Json metadata = readJsonFile(session + "/metadata.json");
    EXPECT_EQ(metadata["micDevice"], "QuorvaneSineMicrophone");
    EXPECT_EQ(metadata["systemAudio"], true);
}

TEST(AudioRecording, WithoutSoundOptionsNoSoundFiles) {
    TemporaryFolder root;
    const auto [rc, session] = runRecord("--root " + test::shellQuote(root.path().string()) + " --seconds 1");
    ASSERT_EQ(rc, 0) << session;
    EXPECT_FALSE(std::filesystem::exists(session + "/mic.m4a"));
    EXPECT_FALSE(std::filesystem::exists(session + "/system-audio.m4a"));
    const Json metadata = readJsonFile(session + "/metadata.json");
    EXPECT_TRUE(metadata["micDevice"].is_null());
    EXPECT_EQ(metadata["systemAudio"], false);

    const auto [missing, message] =
        runRecord("--root " + test::shellQuote(root.path().string()) + " --seconds 1 --mic no_such_source");
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(message,
              "Quorvane couldn't start recording. The microphone \"no_such_source\" is not available.");
}

// A pause of 1 s shortens both sound files by 1 s, and what played during the pause is not in them.
TEST(AudioRecording, PauseShortensEachFileByThePause) {
    test::TonePlayer background(1000, 30, 0.3);
    ASSERT_TRUE(background.waitUntilPlaying());
    ReadyTone duringPause(2000, 0.6);
    TemporaryFolder root;
    auto session = startRecording(root.path(), soundOptions(true, true));
    const double clockStart = session->clock->startTime().seconds();
    const double started = HostClock::nowSeconds(); // every recorder runs by now
    std::this_thread::sleep_for(1s);
    const double pausing = HostClock::nowSeconds();
    session->clock->pause();
    const double pausedAt = HostClock::nowSeconds();
    std::this_thread::sleep_for(200ms);
    // The recording resumes once the pause's tone has been played out, a second after the pause or later.
    ASSERT_TRUE(duringPause.playToTheEnd()) << "the sound server did not play the tone";
    if (const double left = pausedAt + 1.0 - HostClock::nowSeconds(); left > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
    const double resuming = HostClock::nowSeconds();
    session->clock->resumeNow();
    const double resumedAt = HostClock::nowSeconds();
    std::this_thread::sleep_for(1s);
    const double stopping = HostClock::nowSeconds();
    const double paused = session->clock->totalPauseDuration().seconds();
    const auto folder = *session->sessionDirectory;
    session->stop();
    EXPECT_GE(paused, resuming - pausedAt);
    EXPECT_LE(paused, resumedAt - pausing);

    for (const char* name : {"mic.m4a", "system-audio.m4a"}) {
        SCOPED_TRACE(name);
        const double seconds = test::probedDuration(folder / name);
        // The file began between the clock's start and the end of the start flow, and its last sound is at
        // most the capture latency old at the stop. The file's length counts whole AAC frames, and what is
        // dropped is what arrives during the pause, so the delivery's jitter adds a few milliseconds.
        EXPECT_GE(seconds, stopping - started - paused - kAacFrame - 0.03);
        EXPECT_LE(seconds, stopping - clockStart - paused + kAacFrame + 0.015);
    }
    // What played throughout is there nearly all along (short windows: the cut at the pause breaks the
    // tone's phase); what played only during the pause is nowhere.
    const auto system = test::decodeRawAudio(folder / "system-audio.m4a");
    // About 2 s of sound; a stream that begins late on a busy machine gives a little less (1.98 s seen).
    const size_t window = 960, frames = system.size() / 2;
    ASSERT_GT(frames, 80 * window);
    size_t windows = 0, withTone = 0;
    for (size_t from = 0; from + window <= frames; from += window / 2, ++windows) {
        withTone += test::toneLevel(system, 2, 0, 48000, 1000, from, window) > 0.15 ? 1 : 0;
        EXPECT_LT(test::toneLevel(system, 2, 0, 48000, 2000, from, window), 0.03)
            << "the pause's tone at " << from / 48000.0 << " s";
    }
    EXPECT_GT(withTone, windows * 8 / 10);
}

// A white flash and a tone together are at the same place in display.mov and system-audio.m4a (within
// one video frame), each file starting at its own first sample. The screen is grabbed at the frame ticks
// after a change, so the flash happened after the last dark frame's time and by the first bright frame's
// (more than a frame apart only when the recorder held a change back while the encoder lagged). The tone is
// started once the flash is on the screen; how long painting it and starting the tone took is measured,
// as on a loaded machine either can lag.
TEST(AudioRecording, FlashAndToneLineUpAcrossFiles) {
    test::TestWindow window({.x = 0, .y = 0, .width = 1920, .height = 1080});
    window.showColour(0x000000);
    window.sync();
    // A small corner that keeps changing, so a frame is written at every tick and the last dark one
    // is close before the flash.
    test::TestWindow ticker({.x = 1856, .y = 0, .width = 64, .height = 64});
    ticker.animate(60);
    ticker.sync();
    ReadyTone tone(1000, 1.0);
    TemporaryFolder root;
    auto session = startRecording(root.path(), soundOptions(false, true));
    std::this_thread::sleep_for(1500ms);
    const double flashAsked = HostClock::nowSeconds();
    window.showColour(0xFFFFFF);
    window.sync();
    tone.play();
    const double toneStarted = HostClock::nowSeconds();
    std::this_thread::sleep_for(1500ms);
    const auto folder = *session->sessionDirectory;
    session->stop();

    // The first bright frame of the video.
    const auto display = (folder / "display.mov").string();
    std::istringstream times(
        test::runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of "
                         "csv=p=0 " +
                         test::shellQuote(display)));
    std::vector<double> pts;
    for (std::string line; std::getline(times, line);) {
        if (!line.empty()) {
            pts.push_back(std::stod(line));
        }
    }
    const std::string pixels =
        test::runCommand("ffmpeg -v error -i " + test::shellQuote(display) +
                         " -vf scale=16:9,format=gray -fps_mode passthrough -f rawvideo - "
                         "2>/dev/null");
    ASSERT_EQ(pixels.size(), pts.size() * 144);
    std::optional<double> flash;
    double lastDark = 0;
    for (size_t frame = 0; frame < pts.size() && !flash; ++frame) {
        double sum = 0;
        for (size_t i = 0; i < 144; ++i) {
            sum += static_cast<uint8_t>(pixels[frame * 144 + i]);
        }
        if (sum / 144 > 128) {
            flash = pts[frame];
        } else {
            lastDark = pts[frame];
        }
    }
    ASSERT_TRUE(flash) << "no flash in the video";

    const auto sound = test::decodeRawAudio(folder / "system-audio.m4a");
    const auto onset = test::firstFrameAbove(sound, 2, 0, 0.25f);
    ASSERT_TRUE(onset) << "no tone in the system audio";
    const double toneAt = static_cast<double>(*onset) / 48000;
    // Half a frame either side allows for the jitter of the two recorders' stamps.
    EXPECT_GE(toneAt, lastDark - 0.5 / 30) << "last dark frame at " << lastDark << " s";
    EXPECT_LE(toneAt, *flash + (toneStarted - flashAsked) + 0.5 / 30)
        << "first bright frame at " << *flash << " s, the tone started " << toneStarted - flashAsked
        << " s after the flash was asked for";
}

// Many short recordings one after another: every one finishes its files, and nothing is left running
// (run under ThreadSanitizer to check the hand-overs between the capture threads, the queues and stop).
TEST(AudioRecording, StartStopLoop) {
    TemporaryFolder root;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("recording " + std::to_string(i));
        auto session = startRecording(root.path(), soundOptions(true, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 20 * (i % 5)));
        if (i % 4 == 1) {
            session->clock->pause();
            std::this_thread::sleep_for(50ms);
            session->clock->resumeNow();
        }
        const auto folder = *session->sessionDirectory;
        session->stop();
        session.reset();
        for (const char* name : {"mic.m4a", "system-audio.m4a"}) {
            EXPECT_GT(test::probedDuration(folder / name), 0.05) << name;
        }
    }
}

} // namespace qv
