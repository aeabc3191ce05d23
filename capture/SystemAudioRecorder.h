#pragma once

#include "capture/LiveAudioFile.h"
#include "capture/Recorder.h"
#include "platform/SerialQueue.h"
#include "pulse/AudioCaptureStream.h"
#include "x11/ContentFilter.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace qv {

// Records what the computer plays into "system-audio.m4a": one stereo AAC track at 48 kHz and
// 128 kbit/s, from a capture stream of its own on the monitor of the sound server's default output.
// Buffers arrive on the audio queue; pauses are left out as LiveAudioFile describes.
//
// The sound server cannot leave out what this application itself plays, so the application starts this
// recorder only after its start cue has played.
class SystemAudioRecorder : public Recorder {
public:
    SystemAudioRecorder();
    // Stops a stream that still runs and closes the file as it stands (no finishing).
    ~SystemAudioRecorder() override;

    // What the recording shows; set by the start flow to the display recorder's filter. The sound
    // captured does not depend on it, but a recorder without one is not set up.
    std::optional<ContentFilter> filter;

    // Fails with CaptureError writerFailed "SystemAudioRecorder: no filter" (before creating anything),
    // the writer's errors as LiveAudioFile::open describes, or the stream's PlatformError (no sound
    // server, no output).
    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    // Starts capture; throws the stream's PlatformError. Succeeds at once when prepare made no stream.
    void start() override;
    void stop() noexcept override;

    std::optional<std::filesystem::path> outputURL() const { return m_outputURL; }
    SerialQueue& audioQueue() { return m_audioQueue; }

    // One buffer of the stream; runs on the audio queue (tests hand buffers in the same way).
    void handleAudioSample(const AudioSampleBuffer& samples);

private:
    std::optional<std::filesystem::path> m_outputURL;
    LiveAudioFile m_file;
    SerialQueue m_audioQueue;
    std::unique_ptr<AudioCaptureStream> m_stream; // after the queue: gone before it
};

} // namespace qv
