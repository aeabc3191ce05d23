#pragma once

#include "capture/Recorder.h"
#include "capture/RecordingClock.h"
#include "model/CaptureGeometry.h"
#include "model/CursorEditConfiguration.h"
#include "model/FrameRate.h"
#include "model/Json.h"
#include "model/QualityPreset.h"
#include "model/WebcamOverlayLayout.h"
#include "x11/StreamConfiguration.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DisplayRecorder;

// One recording in progress: its session folder, its clock, the options captured when it started and up
// to six recorders, each writing one kind of file into the folder. The session prepares the recorders
// together, starts them one after another, stops them together, writes "metadata.json" and lets the
// recorders go.
//
// The fields are set by the one thread that drives the recording (the folder and the recorders before
// `prepareRecorders()`, the stored options after it and before the clock starts) and read by
// `writeMetadata()` after every recorder has stopped, so they need no lock. The blocking operations run
// their per-recorder work on threads of their own; call them off any UI thread.
class RecordingSession {
public:
    RecordingSession();
    // Releases the recorders (stopping none; see `startRecorders` for the failed-start path).
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    std::optional<std::filesystem::path> sessionDirectory;
    std::shared_ptr<RecordingClock> clock;

    std::optional<StreamConfiguration> storedConfig;
    std::optional<QualityPreset> storedQuality;
    std::optional<FrameRate> storedFrameRate;
    bool storedSystemAudioEnabled = false;
    std::optional<std::string> storedMicDeviceName;
    bool storedWebcamEnabled = false;
    std::optional<WebcamOverlayLayout> storedWebcamOverlay;
    CursorEditConfiguration storedCursorEditConfiguration;
    std::vector<CaptureGeometryEvent> storedCaptureGeometryEvents;

    std::shared_ptr<DisplayRecorder> displayRecorder;
    std::shared_ptr<Recorder> systemAudioRecorder;
    std::shared_ptr<AudioSampleRecorder> microphoneRecorder;
    std::shared_ptr<Recorder> webcamRecorder;
    std::shared_ptr<Recorder> cursorRecorder;
    std::shared_ptr<Recorder> inputRecorder;

    // The recorders that are set, in the order display, system audio, microphone, webcam, cursor, input.
    std::vector<std::shared_ptr<Recorder>> activeRecorders() const;

    // Prepares every active recorder concurrently with the session folder and the clock and waits for all
    // of them, even after a failure; then throws the first error that arrived (in order of completion).
    // Throws CaptureError invalidURL when no session folder is set. First it holds back
    // `kStopFileRoomBytes` of the folder's disk (where the file system lets it), given back at the stop for
    // the files written only then, so a disk that fills up mid-way still takes them.
    void prepareRecorders();

    // Starts the active recorders one after another, in order. On the first failure the recorders already
    // started — and the one that failed, which may have started part of its capture — are stopped, every
    // recorder is released (nothing keeps capturing or holding a device), and the error is thrown. No
    // "metadata.json" is written; the folder keeps what the recorders had written.
    void startRecorders();

    // Stops the clock (closing an open pause) at the one moment where every file of the recording ends,
    // stops every active recorder concurrently, writes "metadata.json" and releases the recorders. Never
    // throws. Each recorder gets `stopTimeLimit` to finish its file: one that hangs (a stuck device or sound
    // server) is left to finish on its own thread, holding only itself, so the stop still returns and the
    // other files are kept; `unfinishedFiles()` names what it was writing. After a write failure the media
    // recorders stop first and the cursor and input recorders after them (each group with its own time
    // limit): a full disk has the room back then that the media files' cut tails took and the room held
    // back since the prepare, for "cursor.json", "input.json" and "metadata.json".
    void stop() noexcept;

    // How long `stop()` waits for the recorders.
    std::chrono::milliseconds stopTimeLimit{std::chrono::seconds(15)};
    // The files whose recorder had not stopped within the limit at the last `stop()` ("display.mov",
    // "system-audio.m4a", "mic.m4a", "webcam.mp4", "cursor.json", "input.json").
    std::vector<std::string> unfinishedFiles() const;
    // The message for them: "Quorvane stopped the recording, but "mic.m4a" couldn't be finished." (names
    // joined by ", "); none when every recorder stopped in time.
    std::optional<std::string> unfinishedFilesMessage() const;

    // Builds "metadata.json" (see `metadata()`) and writes it through the shared JSON writer; does
    // nothing when the folder, configuration, quality or frame rate is missing. The start writes it as soon
    // as the options are stored (so a recording that is killed keeps it) and `stop()` writes it again; a
    // file system failure is taken as a write failure of the recording (see `writeFailureMessage`).
    void writeMetadata() noexcept;

    // The first write failure of the recording (a recorder's file or "metadata.json" that could not be
    // written: a full disk, an I/O error, a file removed), as the message to show: "Quorvane stopped the
    // recording because "display.mov" couldn't be written: No space left on device." Followed, once files
    // that failed are there cut short (each media file ends with its last whole fragment), by their names:
    // " "webcam.mp4" and "display.mov" were cut short: each ends with the last part that could be saved
    // whole." (the journals and "metadata.json" are not named). None while every file is written. The
    // recording is not stopped here: whoever drives it stops it on seeing this, and the recorders keep
    // writing what they still can until then.
    std::optional<std::string> writeFailureMessage() const;
    // Called once with that message, on the thread that met the failure (it must only take note). Set it
    // before `prepareRecorders()`.
    std::function<void(const std::string& message)> onWriteFailure;
    // Takes note of a failure to write `file` (recorders report theirs through their handler, which
    // `prepareRecorders()` installs).
    void recordWriteFailure(const std::filesystem::path& file, const std::string& reason);
    // The dictionary `writeMetadata` writes; none when an option it needs is missing.
    std::optional<Json> metadata(const std::string& createdAt);

    // Hands every sound buffer of the display stream's microphone to the microphone recorder, holding it
    // weakly: once the session releases it, buffers are dropped. Install it as the display recorder's
    // `onMicrophoneSample`.
    std::function<void(const AudioSampleBuffer&)> microphoneSampleForwarder() const;

    // Releases the recorders and gives back the room held for the stop.
    void releaseRecorders();

    // The disk room held back from the prepare to the stop: over a minute of pointer movement in
    // "cursor.json" (about 15 KB a second at 120 samples) with its "input.json" and "metadata.json".
    static constexpr long kStopFileRoomBytes = 1L << 20;

private:
    void releaseStopFileRoom() noexcept;

    struct WriteFailureState;
    std::shared_ptr<WriteFailureState> m_writeFailure;
    std::vector<std::string> m_unfinishedFiles;
    int m_stopFileRoom = -1; // an unnamed file in the session folder: a killed process leaves nothing
};

// The message of a failure to write a recording's file.
std::string recordingWriteFailureMessage(const std::filesystem::path& file, const std::string& reason);

// Seconds rounded to the millisecond, halves away from zero.
double roundedToMilliseconds(double seconds);

// The time of writing as an ISO-8601 internet date-time in UTC with whole seconds and "Z".
std::string iso8601Now();

} // namespace qv
