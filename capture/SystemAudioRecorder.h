#pragma once

#include "capture/LiveAudioFile.h"
#include "capture/Recorder.h"
#include "platform/AudioCaptureSource.h"
#include "platform/SerialQueue.h"
#include "x11/ContentFilter.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Records what the computer plays into "system-audio.m4a": one stereo AAC track at 48 kHz and
// 128 kbit/s, from a sound source of its own: the monitor of the sound server's default output, unless
// `openSource` gives another. Buffers arrive on the audio queue; pauses are left out as LiveAudioFile
// describes.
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
    // Opens the sound recorded, when prepared (its errors pass on from `prepare`; a source whose `start`
    // throws fails `start`). Unset: what the sound server's default output plays.
    std::function<std::unique_ptr<AudioCaptureSource>()> openSource;

    // Fails with CaptureError writerFailed "SystemAudioRecorder: no filter" (before creating anything),
    // the writer's errors as LiveAudioFile::open describes, or the stream's PlatformError (no sound
    // server, no output).
    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    // Starts capture; throws the source's PlatformError. Succeeds at once when prepare made no source.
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
    std::unique_ptr<AudioCaptureSource> m_stream; // after the queue: gone before it
    // Shared with queued buffers, so a buffer queued before the stop is discarded after it.
    std::shared_ptr<std::atomic<bool>> m_delivering = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qv
