#pragma once

#include "capture/DisplayRecorder.h"
#include "capture/RecordingSession.h"
#include "model/CaptureGeometry.h"
#include "model/CursorEditConfiguration.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"
#include "model/RecordingMode.h"
#include "x11/ContentFilter.h"
#include "x11/StreamConfiguration.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// The sessions root: $XDG_DATA_HOME (else ~/.local/share) / "Quorvane" / "Sessions".
std::filesystem::path defaultSessionsRoot();

// Creates the sessions root (with its parents) and a new session folder in it named "quorvane-" and the
// local time as "yyyy-MM-dd-HHmmss". The folder is created exclusively with mode 0700: when the name is
// taken (two recordings in one second), "-2", "-3" … is appended. Throws PlatformError.
std::filesystem::path makeRecordingSessionDirectory(const std::filesystem::path& sessionsRoot);

// What to record on the display side.
struct RecordingTarget {
    RecordingMode mode = RecordingMode::screen;
    std::string xDisplayName; // empty: $DISPLAY
    ShareableDisplay display;
    std::optional<uint32_t> windowID; // window mode
    std::optional<Rect> region;       // region mode, in display-local pixels
};

// The content filter, stream configuration and capture geometry of a target: the captured rectangle's
// size bounded by the quality preset, rounded down to even sizes (the size written into the file and
// into "metadata.json"), one frame per interval of the frame rate, no cursor, BGRA. Throws
// PlatformError when the window does not exist or the rectangle is empty.
struct DisplayCaptureSetup {
    ContentFilter filter;
    StreamConfiguration configuration;
    CaptureGeometry geometry;
};
DisplayCaptureSetup makeDisplayCaptureSetup(const RecordingTarget& target, QualityPreset quality,
                                            FrameRate frameRate);

struct RecordingOptions {
    DisplayCaptureSetup display;
    QualityPreset quality = QualityPreset::auto_;
    FrameRate frameRate = FrameRate::fps30;
    CursorEditConfiguration cursorEditConfiguration;
    // The microphone's display name when one is selected (its device identifier goes into the stream
    // configuration).
    std::optional<std::string> microphoneName;
    std::string microphoneDeviceID;
    bool systemAudioEnabled = false;
    bool webcamEnabled = false;
    // Builds the recorders beyond the display recorder (system audio, microphone with
    // `microphoneSampleForwarder`, webcam, cursor, input) into the session, after the display recorder
    // exists and before anything is prepared.
    std::function<void(RecordingSession&)> buildOtherRecorders;
    // Where the screen (and the microphone that comes with it) comes from; unset: the X11 capture of
    // `display.filter` with the sound server's microphone. `syntheticScreenSourceMaker()`
    // (capture/SyntheticCapture.h) records without a desktop; any other ScreenSource may stand in (one
    // whose `startCapture` throws makes the start fail as a real device would).
    DisplayRecorder::ScreenSourceMaker makeScreenSource;
};

// The capture engine's part of starting a recording, in this order: create the session, create the
// session folder, switch the microphone on in the stream configuration when one is selected, build the
// recorders, prepare them together, store the options, start the clock and start the recorders one
// after another (display first). On failure nothing keeps running (see
// `RecordingSession::startRecorders`) and the error is thrown; the folder stays.
std::unique_ptr<RecordingSession> startRecording(const std::filesystem::path& sessionsRoot,
                                                 const RecordingOptions& options);

// The blocking message for a failed start: "Quorvane couldn't start the recording. " and the text of a
// CaptureError writerFailed; "Quorvane couldn't create the recording output path." for invalidURL;
// "Quorvane couldn't start recording. " and the description of any other error.
std::string startFailureMessage(std::exception_ptr error);

} // namespace qv
