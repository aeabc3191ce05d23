#pragma once

#include "platform/AudioCaptureSource.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class LavfiSource;

// A sound input made of an FFmpeg lavfi audio source, for recording where there is no sound server:
// 10 ms chunks of 48 kHz stereo float, each handed out once its last sample is due on the host clock and
// stamped with the host time of its first sample, as the sound server's capture stamps its chunks.
class SyntheticAudioSource final : public AudioCaptureSource {
public:
    // A 440 Hz sine (at an eighth of full scale); and silence.
    static constexpr const char* kSineGraph = "sine=frequency=440:sample_rate=48000";
    static constexpr const char* kSilenceGraph = "anullsrc=channel_layout=stereo:sample_rate=48000";

    // Builds the graph; throws PlatformError when it is not a sound source.
    explicit SyntheticAudioSource(const std::string& graph = kSineGraph);
    ~SyntheticAudioSource() override;

    void start(std::function<void(AudioSampleBuffer)> onSamples) override;
    void stop() override;

private:
    void run();

    std::unique_ptr<LavfiSource> m_source;
    std::function<void(AudioSampleBuffer)> m_onSamples;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qv
