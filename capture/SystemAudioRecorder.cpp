#include "capture/SystemAudioRecorder.h"

#include "model/CaptureError.h"
#include "pulse/MicrophoneCapture.h"

namespace qv {

SystemAudioRecorder::SystemAudioRecorder()
    : m_audioQueue("com.pelmora.quorvane.systemaudio") {}

SystemAudioRecorder::~SystemAudioRecorder() {
    m_delivering->store(false);
    if (m_stream) {
        m_stream->stop();
    }
    m_audioQueue.drain();
}

void SystemAudioRecorder::prepare(const std::filesystem::path& sessionDirectory,
                                  std::shared_ptr<RecordingClock> clock) {
    if (!filter) {
        throw CaptureError::writerFailed("SystemAudioRecorder: no filter");
    }
    m_outputURL = sessionDirectory / "system-audio.m4a";
    m_file.open(*m_outputURL, std::move(clock),
                [this, path = *m_outputURL](const std::string& reason) { reportWriteFailure(path, reason); });
    m_stream = openSource ? openSource() : openSystemAudioCapture();
}

void SystemAudioRecorder::start() {
    if (!m_stream) {
        return;
    }
    m_delivering->store(true);
    m_stream->start([this, delivering = m_delivering](AudioSampleBuffer samples) {
        m_audioQueue.async([this, delivering, samples = std::move(samples)] {
            if (delivering->load()) {
                handleAudioSample(samples);
            }
        });
    });
}

void SystemAudioRecorder::handleAudioSample(const AudioSampleBuffer& samples) {
    m_file.append(samples);
}

void SystemAudioRecorder::stop() noexcept {
    if (m_stream && m_delivering->load()) {
        m_file.awaitSoundUpToStop(); // the sound up to the stop time is still on its way
    }
    m_delivering->store(false); // no buffer is handled after this
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    m_audioQueue.drain(); // a buffer being handled right now ends before the file does
    m_file.finish();
}

} // namespace qv
