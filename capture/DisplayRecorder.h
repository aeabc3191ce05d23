#pragma once

#include "capture/Recorder.h"
#include "media/MediaWriter.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"
#include "platform/MediaTime.h"
#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"
#include "x11/ContentFilter.h"
#include "x11/ScreenCaptureStream.h"
#include "x11/StreamConfiguration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class RecordingClock;

// Records the screen video of a recording into "display.mov": H.264 (High profile, the bit rate of
// `averageBitRate`, one key frame per second), or ProRes 4444 with alpha when `transparentBackground`
// is set (window recordings). Its screen capture stream delivers frames on the video queue; frames that
// arrive while the clock is paused are dropped, the others are written at their capture time minus the
// clock's total pause time, so the file plays without the pauses and starts at its first frame. Frames
// whose picture did not change are not written; but while the screen stays still the last picture is
// written again every quarter second (a cheap, all-skipped frame) and pushed to the file, so a recording
// that is killed keeps the still screen up to its last half second, not only up to the last change.
// Microphone buffers of the same stream are handed to `onMicrophoneSample` on the microphone queue.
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
    SerialQueue& videoQueue() { return m_videoQueue; }
    SerialQueue& micQueue() { return m_micQueue; }
    // The stream's counters (zero before prepare).
    ScreenCaptureStream::Statistics streamStatistics() const;

    // One frame of the stream; runs on the video queue (tests hand frames in the same way).
    void handleScreenFrame(const CapturedFrame& frame);

    // The average bit rate of the H.264 track for a quality and frame rate, in bits per second.
    static int64_t averageBitRate(QualityPreset quality, FrameRate frameRate);
    static VideoTrackSettings videoSettings(bool transparentBackground, QualityPreset quality,
                                            FrameRate frameRate, int width, int height);

    // How long the screen may stay still before its last picture is written again.
    static constexpr MediaTime idleRepeatInterval() { return {1, 4}; }
    // Writes the last picture again when the screen has been still for `idleRepeatInterval()`; runs on
    // the video queue (a timer asks for it eight times a second while capturing).
    void repeatLastFrameIfIdle();

private:
    void appendLastFrameAtStopTime(MediaTime stopTime);

    std::optional<std::filesystem::path> m_outputURL;
    std::shared_ptr<RecordingClock> m_clock;
    std::unique_ptr<ScreenCaptureStream> m_stream;
    std::unique_ptr<MediaWriter> m_writer;
    int m_videoTrack = -1;
    // Video queue only:
    bool m_isSessionStarted = false;
    MediaTime m_lastAppendedPTS;
    bool m_hasDeliveredFirstSample = false;
    PixelBufferRef m_lastFrame;
    std::unique_ptr<RepeatingTimer> m_idleTimer;

    SerialQueue m_videoQueue;
    SerialQueue m_micQueue;
};

} // namespace qv
