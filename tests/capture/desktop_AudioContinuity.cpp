#include "pulse/PulseConnection.h"

#include "tests/support/AudioAnalysis.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A long recording of steady tones: the sound devices' clocks drift against the host clock, and the
// recorded sound must follow the host clock without a single jump or gap. The microphone is the
// desktop's 440 Hz sine source; system audio a 1 kHz tone played with a deep buffer (about 20 s ahead),
// so the player itself cannot run dry on a busy machine.

namespace qv {

namespace {

using namespace std::chrono_literals;

// A 1 kHz tone into the default output, its buffer kept full from the server thread.
class SteadyTone {
public:
    SteadyTone() {
        PulseConnection::Lock lock(m_server);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, 48000, 2};
        m_stream = pa_stream_new(m_server.context(), "qv-test-steady-tone", &spec, nullptr);
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* server) { static_cast<PulseConnection*>(server)->signal(); },
            &m_server);
        pa_stream_set_write_callback(
            m_stream,
            [](pa_stream* s, size_t bytes, void* self) { static_cast<SteadyTone*>(self)->write(s, bytes); },
            this);
        const auto deep = static_cast<uint32_t>(20 * 48000 * 4);
        pa_buffer_attr attributes{static_cast<uint32_t>(-1), deep, static_cast<uint32_t>(-1),
                                  static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
        pa_stream_connect_playback(m_stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr);
        if (!m_server.waitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; })) {
            throw std::runtime_error("could not play the tone: " + m_server.lastError());
        }
    }
    ~SteadyTone() {
        PulseConnection::Lock lock(m_server);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

private:
    void write(pa_stream* s, size_t bytes) {
        std::vector<int16_t> samples(bytes / sizeof(int16_t) / 2 * 2);
        for (size_t i = 0; i < samples.size(); i += 2) {
            const double phase = 2 * M_PI * 1000.0 * static_cast<double>(m_frame++ % 48000) / 48000;
            samples[i] = samples[i + 1] = static_cast<int16_t>(std::lround(16384 * std::sin(phase)));
        }
        pa_stream_write(s, samples.data(), samples.size() * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    }

    PulseConnection m_server;
    pa_stream* m_stream = nullptr;
    int64_t m_frame = 0;
};

struct Continuity {
    double largestJump = 0;   // the worst error of predicting a sample from the two before it
    double jumpAt = 0;        // seconds
    double quietestLevel = 1; // the lowest 10 ms level against the file's median level
    double quietAt = 0;
};

// Checks one channel of a decoded tone from `from` to `to` seconds.
Continuity continuityOf(const std::vector<float>& samples, double frequency, double from, double to) {
    const double twoCos = 2 * std::cos(2 * M_PI * frequency / 48000);
    const size_t first = static_cast<size_t>(from * 48000);
    const size_t last = std::min(samples.size() / 2, static_cast<size_t>(to * 48000));
    Continuity c;
    for (size_t i = first + 2; i < last; ++i) {
        const double error =
            std::abs(samples[2 * i] - (twoCos * samples[2 * (i - 1)] - samples[2 * (i - 2)]));
        if (error > c.largestJump) {
            c.largestJump = error;
            c.jumpAt = static_cast<double>(i) / 48000;
        }
    }
    std::vector<double> levels;
    for (size_t i = first; i + 480 <= last; i += 480) {
        levels.push_back(test::rmsLevel(samples, 2, 0, i, 480));
    }
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    for (size_t k = 0; k < levels.size(); ++k) {
        if (median > 0 && levels[k] / median < c.quietestLevel) {
            c.quietestLevel = levels[k] / median;
            c.quietAt = from + static_cast<double>(k) * 0.01;
        }
    }
    return c;
}

} // namespace

// A minute of the microphone and of system audio: each file a steady tone from start to end, no sample
// out of line with the tone (a cut or a pad jumps its phase; 0.01 is a jump of about 1°, a clean file
// shows about 1e-4), no stretch quieter than the rest, and
// as long as the screen recording.
TEST(AudioContinuity, MinuteLongTonesHaveNoJumpAndNoGap) {
    SteadyTone tone;
    std::this_thread::sleep_for(500ms); // the tone is under way
    test::TemporaryFolder root;
    const char* build = std::getenv("QV_BUILD_DIR");
    int rc = 0;
    std::string session = test::runCommand(
        std::string(build ? build : QV_BUILD_DIR) + "/tools/qv-record --root " +
            test::shellQuote(root.path().string()) + " --seconds 65 --mic --system-audio 2>&1",
        &rc);
    while (!session.empty() && session.back() == '\n') {
        session.pop_back();
    }
    ASSERT_EQ(rc, 0) << session;
    const double display =
        std::stod(test::probeMedia(session + "/display.mov")["format"].value("duration", std::string("nan")));
    for (const auto& [name, frequency] :
         {std::pair{"mic.m4a", 440.0}, std::pair{"system-audio.m4a", 1000.0}}) {
        SCOPED_TRACE(name);
        const auto samples = test::decodeRawAudio(session + "/" + name);
        const double seconds = static_cast<double>(samples.size() / 2) / 48000;
        EXPECT_NEAR(seconds, display, 0.1);
        // The encoder's first and last frames are left out.
        const Continuity c = continuityOf(samples, frequency, 0.1, seconds - 0.1);
        std::cout << name << ": largest jump " << c.largestJump << " at " << c.jumpAt << " s, quietest 10 ms "
                  << c.quietestLevel << " of the median at " << c.quietAt << " s\n";
        EXPECT_LT(c.largestJump, 0.01) << "at " << c.jumpAt << " s";
        EXPECT_GT(c.quietestLevel, 0.8) << "at " << c.quietAt << " s";
    }
}

} // namespace qv
