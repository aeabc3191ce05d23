#pragma once

#include "capture/LiveVideoFile.h"
#include "capture/Recorder.h"
#include "media/MediaWriter.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"
#include "platform/MediaTime.h"
#include "platform/RepeatingTimer.h"
#include "platform/ScreenSource.h"
#include "platform/SerialQueue.h"
#include "x11/ContentFilter.h"
#include "x11/StreamConfiguration.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class RecordingClock;

// Records the screen video of a recording into "display.mov": H.264 (High profile, the bit rate of
// `averageBitRate`, one key frame per second), or ProRes 4444 with alpha when `transparentBackground`
// is set (window recordings). Its screen source (the X11 capture stream unless `makeScreenSource` says
// otherwise) delivers frames on the video queue; frames that
// arrive while the clock is paused are dropped, the others are written at their capture time minus the
// clock's total pause time, so the file plays without the pauses and starts at its first frame. Frames
// whose picture did not change are not written; but while the screen stays still the last picture is
// written again every quarter second (a cheap, all-skipped frame) and pushed to the file, so a recording
// that is killed keeps the still screen up to its last half second, not only up to the last change.
// Microphone buffers of the same stream are handed to `onMicrophoneSample` on the microphone queue.
//
// The stop ends the file at the clock's stop time, the last picture showing until then; the stream runs
// on until the microphone's sound has reached that time (at most LiveAudioFile::soundArrivalLimit), so
// the microphone's file ends there too.
//
// The inputs below are set before `prepare` and not changed afterwards.
class DisplayRecorder : public Recorder {
public:
    DisplayRecorder();
    // Stops a stream that still runs and closes the file as it stands (no finishing).
    ~DisplayRecorder() override;

    std::optional<ContentFilter> filter;
    std::optional<StreamConfiguration> streamConfig;
    QualityPreset quality = QualityPreset::auto_;
    FrameRate frameRate = FrameRate::fps30;
    bool transparentBackground = false;
    // Makes the screen source for the filter and the (even-sized) configuration when prepared; the source
    // also captures the microphone when the configuration asks for it. Unset: the X11 capture stream of
    // the filter, with the sound server's microphone. Its errors pass on from `prepare`; a source whose
    // `startCapture` throws fails `start`.
    using ScreenSourceMaker =
        std::function<std::unique_ptr<ScreenSource>(const ContentFilter&, const StreamConfiguration&)>;
    ScreenSourceMaker makeScreenSource;
    // Receives every microphone buffer of the stream, on the microphone queue.
    std::function<void(const AudioSampleBuffer&)> onMicrophoneSample;
    // Run once after the first frame was written, on the shared background executor (never on the
    // video queue); nothing in the capture engine sets it.
    std::function<void()> onFirstSampleDelivered;

    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    void start() override;
    void stop() noexcept override;

    std::optional<std::filesystem::path> outputURL() const { return m_outputURL; }
    // The source's counters (zero before prepare).
    ScreenSource::Statistics streamStatistics() const;
    // How the H.264 encoder spent its effort (none for ProRes or before prepare); also after `stop`.
    std::optional<LiveEncoderStatistics> encoderStatistics() const { return m_file.encoderStatistics(); }

    // The average bit rate of the H.264 track for a quality and frame rate, in bits per second.
    static int64_t averageBitRate(QualityPreset quality, FrameRate frameRate);
    static VideoTrackSettings videoSettings(bool transparentBackground, QualityPreset quality,
                                            FrameRate frameRate, int width, int height);

    // How long the screen may stay still before its last picture is written again.
    static constexpr MediaTime idleRepeatInterval() { return LiveVideoFile::idleRepeatInterval(); }

private:
    // One frame of the source; runs on the video queue.
    void handleScreenFrame(const CapturedFrame& frame);

    // Waits until the microphone's sound has reached the clock's stop time (see the class comment).
    void awaitMicrophoneUpToStop();

    std::optional<std::filesystem::path> m_outputURL;
    std::shared_ptr<RecordingClock> m_clock;
    std::unique_ptr<ScreenSource> m_stream;
    bool m_capturesMicrophone = false;
    // Host time where the latest microphone buffer ends; the microphone queue sets it.
    std::mutex m_micLock;
    std::condition_variable m_micArrived;
    MediaTime m_micEnd;
    LiveVideoFile m_file;
    // Video queue only:
    bool m_hasDeliveredFirstSample = false;
    std::unique_ptr<RepeatingTimer> m_idleTimer;

    SerialQueue m_videoQueue;
    SerialQueue m_micQueue;
};

} // namespace qv
