#include "pulse/MicrophoneCapture.h"

#include "pulse/AudioCaptureStream.h"

#include <mutex>

namespace qv {

namespace {

// A PulseAudio record stream as an audio capture source: 48 kHz stereo float (a mono microphone arrives
// on both channels), stamped on the host clock, handed on from the server thread.
class PulseAudioCapture final : public AudioCaptureSource {
public:
    explicit PulseAudioCapture(const AudioCaptureConfiguration& configuration)
        : m_stream(configuration, nullptr, [this](AudioSampleBuffer&& samples) {
            // Set before capture starts (the server lock orders it before the first chunk).
            if (m_onSamples) {
                m_onSamples(std::move(samples));
            }
        }) {}

    ~PulseAudioCapture() override { m_stream.stop(); }

    void start(std::function<void(AudioSampleBuffer)> onSamples) override {
        m_onSamples = std::move(onSamples);
        m_stream.start();
    }

    void stop() override { m_stream.stop(); }

private:
    std::function<void(AudioSampleBuffer)> m_onSamples;
    AudioCaptureStream m_stream;
};

} // namespace

std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID,
                                                          const std::string& deviceName) {
    AudioCaptureConfiguration configuration;
    configuration.device = AudioCaptureConfiguration::Device::Source;
    configuration.sourceName = deviceID;
    configuration.sourceDescription = deviceName;
    configuration.streamName = "Microphone";
    return std::make_unique<PulseAudioCapture>(configuration);
}

std::unique_ptr<AudioCaptureSource> openSystemAudioCapture() {
    AudioCaptureConfiguration configuration;
    configuration.device = AudioCaptureConfiguration::Device::DefaultSinkMonitor;
    configuration.streamName = "System audio";
    return std::make_unique<PulseAudioCapture>(configuration);
}

} // namespace qv
