#pragma once

#include "platform/AudioSampleBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class SerialQueue;

// What an audio capture stream records.
struct AudioCaptureConfiguration {
    enum class Device {
        Source, // a sound-server source (a microphone): `sourceName`, or the default source when empty
        DefaultSinkMonitor, // what the computer plays: the monitor of the default output
    };
    Device device = Device::Source;
    std::string sourceName;
    // What the user knows that source as (its description when it was listed): a source that has gone
    // can no longer tell its description, and its server name means nothing to a person.
    std::string sourceDescription;
    // The format handed to the handler; the server converts (a mono microphone arrives on both channels).
    int sampleRate = 48000;
    int channels = 2;
    // Shown by sound settings next to the stream.
    std::string streamName = "Quorvane";
};

// A live recording stream from the PulseAudio server (also PipeWire's PulseAudio server), delivering
// interleaved 32-bit float chunks of 10 ms stamped on the host clock (CLOCK_MONOTONIC). The sound is
// resampled to follow the host clock, so chunks follow one another exactly by sample count while staying
// where the capture estimates put them, and silence appears only where the device lost sound (see
// AudioChunkTimestamper). When the first sound comes more than 20 ms after `start()` (an idle output
// waking up), silence from the moment of `start()` comes first, so the capture begins when it was
// started. Chunks are handed on about 0.1 s after capture starts, then a few milliseconds behind the
// device.
//
// Lifecycle: the constructor connects to the server and resolves the device (nothing is captured yet);
// `start()` connects the record stream and begins capture; `stop()` (or destruction) ends it.
//
// Threading: the server connection runs on the shared PulseAudio thread (PulseConnection). Every chunk is
// copied and handed to `handler` one at a time in capture order: on `queue` when one is given (it must
// outlive the stream), else directly on the server thread (where the handler must be quick and must not stop
// the stream). After `stop()` returns, the handler is never called again. The constructor, `start()` and
// `stop()` may be called from any thread but not concurrently with each other; `stop()` called on `queue`
// itself does not wait for chunks already queued, but those are discarded unhandled.
class AudioCaptureStream {
public:
    using SampleHandler = std::function<void(AudioSampleBuffer&&)>;

    // Throws PlatformError when no sound server answers (within a few seconds), the device does not exist
    // (a named source, or no default output to monitor) or the stream cannot be created.
    AudioCaptureStream(AudioCaptureConfiguration configuration, SerialQueue* queue, SampleHandler handler);
    ~AudioCaptureStream();
    AudioCaptureStream(const AudioCaptureStream&) = delete;
    AudioCaptureStream& operator=(const AudioCaptureStream&) = delete;

    // Begins capture (one server round trip or two). Throws PlatformError when the server refuses or the
    // device went away meanwhile. Calling it again while capturing does nothing.
    void start();
    // Ends capture and disconnects; idempotent, never throws.
    void stop();

    // The server's name of the recorded source ("alsa_input…", "….monitor") and its description as sound
    // settings show it ("Built-in Audio Analog Stereo").
    const std::string& sourceName() const { return m_sourceName; }
    const std::string& sourceDescription() const { return m_sourceDescription; }

private:
    struct Connection;

    AudioCaptureConfiguration m_configuration;
    SerialQueue* m_queue;
    std::string m_sourceName;
    std::string m_sourceDescription;
    std::unique_ptr<Connection> m_connection;
    // Shared with queued deliveries, so a chunk queued before stop() is discarded after it.
    std::shared_ptr<std::atomic<bool>> m_delivering;
    bool m_started = false;
};

} // namespace qv
