#pragma once

#include "pulse/AudioOutput.h"

#include <memory>
#include <string>

namespace qv {

// A playback stream to the PulseAudio server (also PipeWire's), on the shared PulseAudio thread
// (PulseConnection). It keeps about `bufferMilliseconds` of sound queued at the server, so a flush or a
// pause is heard within that time. The clock is the server's playback position of the stream (what the
// sink is playing now, its own latency taken off), interpolated between the server's timing reports.
//
// Starts paused. Every operation locks the shared PulseAudio thread and may block for a server round trip
// (flush, pause); any thread may call them, but not from a PulseAudio callback.
class PulseAudioOutput : public AudioOutput {
public:
    // Plays into the sink `sinkName`, or the server's default output when it is empty. Throws PlatformError
    // when no sound server answers within a few seconds or the stream cannot be set up.
    explicit PulseAudioOutput(const std::string& sinkName = {}, int bufferMilliseconds = 80,
                              const std::string& streamName = "Quorvane");
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    size_t writableFrames() override;
    size_t write(const float* interleaved, size_t frames) override;
    void flush() override;
    void setPaused(bool paused) override;
    int64_t playedFrames() override;

    // The server's name of the sink the stream plays into.
    const std::string& sinkName() const { return m_sinkName; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    std::string m_sinkName;
};

} // namespace qv
