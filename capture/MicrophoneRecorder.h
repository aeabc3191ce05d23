#pragma once

#include "capture/LiveAudioFile.h"
#include "capture/Recorder.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

// Records the microphone into "mic.m4a": one stereo AAC track at 48 kHz and 128 kbit/s, whatever the
// microphone delivers (a mono microphone is heard on both sides). It captures nothing itself: the display
// recorder's stream owns the microphone capture and hands every buffer to `append` on its microphone
// queue (through the session's forwarder). Pauses are left out as LiveAudioFile describes.
class MicrophoneRecorder : public AudioSampleRecorder {
public:
    MicrophoneRecorder() = default;

    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    // Nothing to start: the buffers come with the display stream.
    void start() override {}
    void stop() noexcept override;
    // Called on the display recorder's microphone queue; reports nothing.
    void append(const AudioSampleBuffer& samples) override;

    std::optional<std::filesystem::path> outputURL() const;

private:
    mutable std::mutex m_lock; // the output path
    std::optional<std::filesystem::path> m_outputURL;
    LiveAudioFile m_file;
};

} // namespace qv
