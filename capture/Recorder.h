#pragma once

#include "platform/AudioSampleBuffer.h"

#include <filesystem>
#include <memory>

namespace qv {

class RecordingClock;

// The interface of every capture source of a recording. Recorders are shared by reference
// (std::shared_ptr) and used once.
//
// The operations block until done and are called on worker threads of the session: `prepare` of all
// recorders run concurrently, `start` one recorder after another once the clock runs, `stop` of all
// recorders concurrently. None of them is called on a capture queue.
class Recorder {
public:
    virtual ~Recorder() = default;

    // Keeps the clock, names the output file in `sessionDirectory`, creates the file writer and the
    // capture objects. Capture begins with `start()`. Throws CaptureError or PlatformError.
    virtual void prepare(const std::filesystem::path& sessionDirectory,
                         std::shared_ptr<RecordingClock> clock) = 0;
    // Begins capture. Throws CaptureError or PlatformError.
    virtual void start() = 0;
    // Ends capture, finishes the output file and drops the writer. Failures inside are swallowed. Safe in
    // any state (also after a failed prepare or start, and twice).
    virtual void stop() noexcept = 0;
};

// A recorder that is fed sound buffers by another recorder's stream (the microphone arrives with the
// display stream). `append` is called on the feeding stream's queue.
class AudioSampleRecorder : public Recorder {
public:
    virtual void append(const AudioSampleBuffer& samples) = 0;
};

} // namespace qv
