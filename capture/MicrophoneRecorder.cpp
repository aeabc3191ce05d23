#include "capture/MicrophoneRecorder.h"

namespace qv {

void MicrophoneRecorder::prepare(const std::filesystem::path& sessionDirectory,
                                 std::shared_ptr<RecordingClock> clock) {
    const auto path = sessionDirectory / "mic.m4a";
    {
        std::lock_guard guard(m_lock);
        m_outputURL = path;
    }
    m_file.open(path, std::move(clock),
                [this, path](const std::string& reason) { reportWriteFailure(path, reason); });
}

void MicrophoneRecorder::append(const AudioSampleBuffer& samples) {
    m_file.append(samples);
}

void MicrophoneRecorder::stop() noexcept {
    // The display recorder keeps the microphone running until its sound reaches the stop time.
    m_file.awaitSoundUpToStop();
    m_file.finish();
}

std::optional<std::filesystem::path> MicrophoneRecorder::outputURL() const {
    std::lock_guard guard(m_lock);
    return m_outputURL;
}

} // namespace qv
