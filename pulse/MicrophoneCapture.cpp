#include "pulse/MicrophoneCapture.h"

#include "pulse/AudioCaptureStream.h"

#include <mutex>

namespace qv {

namespace {

// The microphone as a PulseAudio record stream of the source `deviceID`: 48 kHz stereo float (a mono
// microphone arrives on both channels), stamped on the host clock.
class PulseMicrophoneCapture : public AudioCaptureSource {
public:
    explicit PulseMicrophoneCapture(const std::string& deviceID)
        : m_stream(configuration(deviceID), nullptr, [this](AudioSampleBuffer&& samples) {
            // Set before capture starts (the server lock orders it before the first chunk).
            if (m_onSamples) {
                m_onSamples(std::move(samples));
            }
        }) {}

    ~PulseMicrophoneCapture() override { m_stream.stop(); }

    void start(std::function<void(AudioSampleBuffer)> onSamples) override {
        m_onSamples = std::move(onSamples);
        m_stream.start();
    }

    void stop() override { m_stream.stop(); }

private:
    static AudioCaptureConfiguration configuration(const std::string& deviceID) {
        AudioCaptureConfiguration c;
        c.device = AudioCaptureConfiguration::Device::Source;
        c.sourceName = deviceID;
        c.streamName = "Microphone";
        return c;
    }

    std::function<void(AudioSampleBuffer)> m_onSamples;
    AudioCaptureStream m_stream;
};

} // namespace

std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID) {
    return std::make_unique<PulseMicrophoneCapture>(deviceID);
}

} // namespace qv
