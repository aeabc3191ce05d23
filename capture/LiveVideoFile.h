#pragma once

#include "media/MediaWriter.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class RecordingClock;
class SerialQueue;

// The file side of the display and webcam recorders: one video track fed with live pictures stamped on
// the host clock, beside LiveAudioFile for sound.
//
// A picture captured while the clock is paused is dropped; any other is written at its capture time
// minus the clock's total pause time, and the file starts at the first picture let through, so it plays
// without the pauses. Written times strictly increase: a picture whose time is not after the last one
// let through is dropped (the writer would refuse it). A busy writer loses the picture; the recording
// goes on.
//
// With `keepsLastPicture` the file keeps the last picture written: a still screen sends no pictures, so
// it is written again every `idleRepeatInterval()` (and pushed to disk, so a killed recording keeps the
// still screen), and once more at the stop time, so the file ends when the recording stopped. A repeat
// can be written while a newer picture is still on its way (grabbed before the repeat's time, handed on
// after it): that picture is written a millisecond after the repeat instead of being lost, as the
// screen would otherwise show the old picture until its next change.
//
// Once the clock has stopped, pictures captured from its stop time on are not written, and the finished
// file ends at the stop time, its last picture showing until then: every file of a recording ends at the
// same moment.
//
// Threads: `open` on the session's thread; every picture on the one queue the recorder hands them on,
// where all per-picture state lives (not locked); `finish` once no picture is handled any more.
class LiveVideoFile {
public:
    struct Options {
        MediaFileType fileType = MediaFileType::QuickTimeMovie;
        VideoTrackSettings track;
        // The queue the pictures come on; when given, the encoder is opened there too, so every call
        // into it runs on one thread.
        SerialQueue* queue = nullptr;
        bool keepsLastPicture = false;
    };

    // The settings of a live H.264 track: the average bit rate, a key frame at least every
    // `maxKeyFrameInterval` frames, the encoder tuned for pictures that come in real time.
    static VideoTrackSettings realtimeH264Settings(int width, int height, double frameRate,
                                                   int64_t averageBitRate, int maxKeyFrameInterval);

    // How long the picture may stay still before the last one is written again.
    static constexpr MediaTime idleRepeatInterval() { return {1, 4}; }

    LiveVideoFile() = default;
    // Closes an unfinished file as it stands.
    ~LiveVideoFile();
    LiveVideoFile(const LiveVideoFile&) = delete;
    LiveVideoFile& operator=(const LiveVideoFile&) = delete;

    // Creates the writer for `path` and starts writing. The writer's constructor error (PlatformError)
    // passes on unchanged; a writer that refuses to start gives CaptureError writerFailed with its
    // description. `onWriteFailure` hears once of a failure to write the file after that.
    void open(const std::filesystem::path& path, const Options& options,
              std::shared_ptr<RecordingClock> clock,
              std::function<void(const std::string& reason)> onWriteFailure = {});

    // The recording time (host time minus the pauses) of a picture captured at `captureTime`, when it is
    // to be written; none while paused, before `open`, for an invalid time or one not after the last
    // picture let through. A time not after a repeat of the last picture becomes a millisecond after the
    // last time written. The first picture let through starts the file at its time.
    std::optional<MediaTime> admit(MediaTime captureTime);
    // False while the writer cannot take a picture (a picture now would be lost).
    bool isReadyForMoreMediaData() const;
    // Writes `picture` at `time` (from `admit`). False when the writer is busy or refuses it.
    // `changedArea`: where the picture differs from the source's previous one (none: anywhere); the
    // changes of pictures that were not written are added to the next one's.
    bool append(const PixelBufferRef& picture, MediaTime time,
                std::optional<PixelArea> changedArea = std::nullopt);
    // A picture of the source that is not written (paused, out of order): its changes go with the next.
    void skip(std::optional<PixelArea> changedArea);

    // The clock's time now minus the pauses.
    MediaTime recordingTimeNow() const;
    // Where the file ends: the clock's stop time, or `recordingTimeNow()` while the clock has not stopped
    // (a recorder stopped on its own, as after a failed start).
    MediaTime endTime() const;
    // Writes the last picture again when it has been still for `idleRepeatInterval()`, and pushes it.
    void repeatLastPictureIfIdle();
    // Writes the last picture again at `endTime` when it lies at least half of `frameInterval` (seconds)
    // after it, so the file lasts until then; forgets the last picture.
    void appendLastPictureAt(MediaTime endTime, double frameInterval);

    // Takes the writer away and finishes the file when it is writing, ending it at the clock's stop time
    // when there is one. Never throws; idempotent.
    void finish() noexcept;

    // How the live H.264 encoder spent its effort (kept after `finish`); none for other tracks. Not
    // while `open` or `finish` run.
    std::optional<LiveEncoderStatistics> encoderStatistics() const;

private:
    std::shared_ptr<RecordingClock> m_clock;
    std::unique_ptr<MediaWriter> m_writer;
    int m_track = -1;
    bool m_keepsLastPicture = false;
    // Picture queue only:
    bool m_isSessionStarted = false;
    MediaTime m_lastAppendedPTS;
    MediaTime m_lastAdmittedTime; // the capture time (minus the pauses) of the last picture let through
    PixelBufferRef m_lastPicture;
    // Changes of source pictures since the last one written (none with m_unwrittenAnywhere: anywhere).
    std::optional<PixelArea> m_unwritten;
    bool m_unwrittenAnywhere = false;
    std::optional<LiveEncoderStatistics> m_finishedEncoderStatistics;
};

} // namespace qv
