#include "capture/SystemAudioRecorder.h"

#include "model/CaptureError.h"

namespace qv {

SystemAudioRecorder::SystemAudioRecorder()
    : m_audioQueue("com.pelmora.quorvane.systemaudio") {}

SystemAudioRecorder::~SystemAudioRecorder() {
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

    AudioCaptureConfiguration configuration;
    configuration.device = AudioCaptureConfiguration::Device::DefaultSinkMonitor;
    configuration.sampleRate = 48000;
    configuration.channels = 2;
    configuration.streamName = "System audio";
    m_stream = std::make_unique<AudioCaptureStream>(
        configuration, &m_audioQueue, [this](AudioSampleBuffer&& samples) { handleAudioSample(samples); });
}

void SystemAudioRecorder::start() {
    if (!m_stream) {
        return;
    }
    m_stream->start();
}

void SystemAudioRecorder::handleAudioSample(const AudioSampleBuffer& samples) {
    m_file.append(samples);
}

void SystemAudioRecorder::stop() noexcept {
    if (m_stream) {
        m_stream->stop(); // no buffer is handled after this
        m_stream.reset();
    }
    m_file.finish();
}

} // namespace qv
