#include "AudioAnalysis.h"

#include "MediaProbe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv::test {

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

size_t rangeEnd(const std::vector<float>& interleaved, int channels, size_t firstFrame, size_t frames) {
    const size_t total = channels > 0 ? interleaved.size() / static_cast<size_t>(channels) : 0;
    if (firstFrame >= total) {
        return firstFrame;
    }
    return frames == 0 ? total : std::min(total, firstFrame + frames);
}

} // namespace

double dominantFrequency(const std::vector<float>& interleaved, int channels, int channel, int sampleRate,
                         size_t firstFrame, size_t frames) {
    const size_t end = rangeEnd(interleaved, channels, firstFrame, frames);
    if (end <= firstFrame) {
        return 0;
    }
    const size_t count = end - firstFrame;
    size_t n = 1;
    while (n < count * 4) { // zero padding sharpens the peak
        n <<= 1;
    }
    std::vector<std::complex<double>> data(n);
    for (size_t i = 0; i < count; ++i) {
        const double window =
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count));
        data[i] = interleaved[(firstFrame + i) * channels + channel] * window;
    }
    fft(data);
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k) {
        if (std::abs(data[k]) > std::abs(data[best])) {
            best = k;
        }
    }
    double offset = 0;
    if (best > 0 && best + 1 < n / 2) {
        const double a = std::abs(data[best - 1]), b = std::abs(data[best]), c = std::abs(data[best + 1]);
        const double d = a - 2 * b + c;
        offset = d != 0 ? 0.5 * (a - c) / d : 0;
    }
    return (static_cast<double>(best) + offset) * sampleRate / static_cast<double>(n);
}

double rmsLevel(const std::vector<float>& interleaved, int channels, int channel, size_t firstFrame,
                size_t frames) {
    const size_t end = rangeEnd(interleaved, channels, firstFrame, frames);
    if (end <= firstFrame) {
        return 0;
    }
    double sum = 0;
    for (size_t i = firstFrame; i < end; ++i) {
        const double s = interleaved[i * channels + channel];
        sum += s * s;
    }
    return std::sqrt(sum / static_cast<double>(end - firstFrame));
}

double toneLevel(const std::vector<float>& interleaved, int channels, int channel, int sampleRate,
                 double frequency, size_t firstFrame, size_t frames) {
    const size_t end = rangeEnd(interleaved, channels, firstFrame, frames);
    if (end <= firstFrame) {
        return 0;
    }
    // Correlation with a sine and a cosine of the frequency (a single-bin Fourier transform).
    double re = 0, im = 0;
    const double step = 2 * M_PI * frequency / sampleRate;
    for (size_t i = firstFrame; i < end; ++i) {
        const double s = interleaved[i * channels + channel];
        const double phase = step * static_cast<double>(i - firstFrame);
        re += s * std::cos(phase);
        im += s * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(end - firstFrame);
}

std::optional<size_t> firstFrameAbove(const std::vector<float>& interleaved, int channels, int channel,
                                      float threshold, size_t firstFrame) {
    const size_t total = channels > 0 ? interleaved.size() / static_cast<size_t>(channels) : 0;
    for (size_t i = firstFrame; i < total; ++i) {
        if (std::abs(interleaved[i * channels + channel]) >= threshold) {
            return i;
        }
    }
    return std::nullopt;
}

TonePlayer::TonePlayer(double frequency, double seconds, double amplitude) {
    const std::string source = "sine=frequency=" + std::to_string(frequency) +
                               ":sample_rate=48000:duration=" + std::to_string(seconds);
    const std::string volume = "volume=" + std::to_string(amplitude * 8); // lavfi's sine is at 1/8 scale
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", source.c_str(),
               "-af", volume.c_str(), "-f", "pulse", "-buffer_duration", "20", "quorvane-test-tone",
               (char*)nullptr);
        _exit(127);
    }
}

TonePlayer::~TonePlayer() {
    stop();
}

bool TonePlayer::waitUntilPlaying() const {
    const std::string ours = "application.process.id = \"" + std::to_string(m_pid) + "\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (runCommand("pactl list sink-inputs 2>/dev/null").find(ours) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void TonePlayer::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

} // namespace qv::test
