#include "media/SyntheticAudioSource.h"

#include "media/LavfiSource.h"
#include "platform/HostClock.h"

#include <chrono>
#include <cstring>
#include <pthread.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace qv {

namespace {
constexpr int kChunkFrames = LavfiSource::kAudioSampleRate / 100; // 10 ms
}

SyntheticAudioSource::SyntheticAudioSource(const std::string& graph)
    : m_source(
          std::make_unique<LavfiSource>(graph, LavfiSource::Kind::audio, "synthetic sound", kChunkFrames)) {}

SyntheticAudioSource::~SyntheticAudioSource() {
    stop();
}

void SyntheticAudioSource::start(std::function<void(AudioSampleBuffer)> onSamples) {
    stop();
    m_onSamples = std::move(onSamples);
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    m_source->restartPacing();
    m_thread = std::thread([this] { run(); });
}

void SyntheticAudioSource::run() {
    pthread_setname_np(pthread_self(), "sound.synthetic");
    try {
        while (const AVFrame* frame = m_source->next()) {
            const int64_t first = m_source->dueNanoseconds(*frame);
            const int64_t frames = frame->nb_samples;
            const int64_t last = first + frames * 1'000'000'000 / LavfiSource::kAudioSampleRate;
            {
                std::unique_lock lock(m_lock);
                const auto wait = std::chrono::nanoseconds(last - HostClock::nowNanoseconds());
                if (wait.count() > 0) {
                    m_wake.wait_for(lock, wait, [this] { return m_stopping; });
                }
                if (m_stopping) {
                    return;
                }
            }
            AudioSampleBuffer buffer;
            buffer.format = AudioSampleFormat::Float32;
            buffer.sampleRate = LavfiSource::kAudioSampleRate;
            buffer.channels = LavfiSource::kAudioChannels;
            buffer.presentationTime = MediaTime::fromNanoseconds(first);
            buffer.bytes.resize(static_cast<size_t>(frames) * buffer.bytesPerFrame());
            std::memcpy(buffer.bytes.data(), frame->data[0], buffer.bytes.size());
            if (m_onSamples) {
                m_onSamples(std::move(buffer));
            }
        }
    } catch (const std::exception&) {
        // A sound graph that fails goes quiet, as an unplugged microphone does.
    }
}

void SyntheticAudioSource::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace qv
