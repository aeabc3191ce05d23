#pragma once

#include "media/MediaWriter.h"
#include "platform/AudioSampleBuffer.h"
#include "platform/MediaTime.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class RecordingClock;

// The file side of the microphone and system-audio recorders: one stereo AAC track (48 kHz, 128 kbit/s)
// in an M4A file, fed with live sound buffers on the host clock.
//
// A buffer that arrives while the clock is paused is dropped; any other is written at its presentation
// time minus the clock's total pause time, and the file starts at the first buffer written, so it plays
// without the pauses. Written times strictly increase: a buffer captured during a pause but handled after
// the resume shifts back before what was already written, and its overlapping part is cut off.
//
// Once the clock has stopped, sound after its stop time is left out (a buffer that runs over it is cut
// there) and the finished file ends at it: every file of a recording ends at the same moment.
//
// Thread-safety: `append` runs on the capture queue, `open` and `finish` on the session's threads. An
// append and the finishing never overlap: `finish` takes the writer away under the same lock that an
// append holds while it writes. The clock's lock is never taken while that lock is held.
class LiveAudioFile {
public:
    LiveAudioFile() = default;
    // Closes an unfinished file as it stands.
    ~LiveAudioFile();
    LiveAudioFile(const LiveAudioFile&) = delete;
    LiveAudioFile& operator=(const LiveAudioFile&) = delete;

    static AudioTrackSettings audioSettings();
    // How long a stop waits for the sound up to the stop time: captured sound comes some tens of
    // milliseconds late, much later on a loaded machine; a source that went quiet must not hold the stop.
    static constexpr std::chrono::milliseconds soundArrivalLimit{2000};

    // Creates the writer for `path` and starts writing. The writer's constructor error (PlatformError)
    // passes on unchanged; a writer that refuses to start gives CaptureError writerFailed with its
    // description ("Unknown error" when it has none). `onWriteFailure` hears once of a failure to write
    // the file after that (see MediaWriter::setFailureHandler).
    void open(const std::filesystem::path& path, std::shared_ptr<RecordingClock> clock,
              std::function<void(const std::string& reason)> onWriteFailure = {});

    // One captured buffer (see above). Dropped silently before `open`, after `finish` began, while paused,
    // or when the writer is busy.
    void append(const AudioSampleBuffer& samples);

    // Waits until sound reaching the clock's stop time has arrived (captured sound comes a little
    // late), at most `limit`. Returns at once when the clock has not stopped or the file is finishing.
    void awaitSoundUpToStop(std::chrono::milliseconds limit = soundArrivalLimit);

    // Takes the writer away and finishes the file when it is writing, ending it at the clock's stop time
    // when there is one. Never throws; idempotent.
    void finish() noexcept;

private:
    std::mutex m_lock;
    std::shared_ptr<RecordingClock> m_clock;
    std::unique_ptr<MediaWriter> m_writer;
    int m_track = -1;
    bool m_isSessionStarted = false;
    MediaTime m_lastEnd;        // shifted end of the last buffer written
    bool m_reachedStop = false; // a buffer reaching the clock's stop time arrived
    std::condition_variable m_arrived;
};

// Finishes `writer` when it is writing, else closes it as it stands. Never throws: a writer that cannot
// finish leaves its fragmented file (the live files' stop never fails).
void finishLiveWriter(std::unique_ptr<MediaWriter> writer) noexcept;

} // namespace qv
