#pragma once

#include "platform/AudioSampleBuffer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

    // Told when a file of the recording cannot be written any more (a full disk, an I/O error, the file
    // removed): the file and the short reason. The recorder keeps what it wrote and goes on with what it
    // still can; whoever drives the recording decides to stop it. Called on the thread that met the
    // failure, possibly under the recorder's locks: the handler only takes note. Set before `prepare`.
    using WriteFailureHandler =
        std::function<void(const std::filesystem::path& file, const std::string& reason)>;
    void setWriteFailureHandler(WriteFailureHandler handler) { m_writeFailureHandler = std::move(handler); }

protected:
    void reportWriteFailure(const std::filesystem::path& file, const std::string& reason) const {
        if (m_writeFailureHandler) {
            m_writeFailureHandler(file, reason);
        }
    }

private:
    WriteFailureHandler m_writeFailureHandler;
};

// A recorder that is fed sound buffers by another recorder's stream (the microphone arrives with the
// display stream). `append` is called on the feeding stream's queue.
class AudioSampleRecorder : public Recorder {
public:
    virtual void append(const AudioSampleBuffer& samples) = 0;
};

} // namespace qv
