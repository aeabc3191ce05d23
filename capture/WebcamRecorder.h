#pragma once

#include "capture/LiveVideoFile.h"
#include "capture/Recorder.h"
#include "capture/WebcamBackgroundBlurProcessor.h"
#include "media/MediaWriter.h"
#include "platform/MediaTime.h"
#include "platform/SerialQueue.h"
#include "v4l2/CameraSession.h"
#include "vision/PersonSegmenter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class RecordingClock;

// Records the camera picture of a recording into "webcam.mp4": H.264 at 2,000,000 bits per second with a
// key frame at least every 30 frames, at the camera's frame size (640×480 when the camera does not say).
// It owns no camera: the application lends it its running camera session (`captureSession`), and from
// the end of `prepare` until `stop` the recorder is that session's frame receiver on the queue
// "com.pelmora.quorvane.webcam.video". Every frame it writes gets its background blurred behind the
// person (`WebcamBackgroundBlurProcessor`, radius 18), is mirrored left to right, and is appended at its
// capture time minus the clock's total pause time, so the file starts at its first frame and has no
// pauses. `start()` does nothing: the camera already runs.
//
// Frames are dropped when the clock has not started yet or they were captured before it started (so the
// webcam file does not begin before the screen recording), while the clock is paused, when their time
// does not come after the last written frame's (the writer would refuse them), and when the writer is busy.
// A frame that cannot be blurred is written sharp; one that cannot be mirrored, unmirrored.
//
// Threads: `prepare` and `stop` on the session's worker threads; frames on the video queue only, where
// all per-frame state lives. `stop` removes the receiver (waiting for a frame in flight) before it
// finishes the file; the camera session keeps running for its owner.
class WebcamRecorder : public Recorder, public CameraFrameReceiver {
public:
    static constexpr double kBlurRadius = 18;
    static constexpr int64_t kAverageBitRate = 2'000'000;
    static constexpr int kMaxKeyFrameInterval = 30;

    WebcamRecorder();
    // Stops receiving frames and closes the file as it stands (no finishing).
    ~WebcamRecorder() override;

    // Set by the application before `prepare`: the running camera session lent for the recording.
    std::shared_ptr<CameraSession> captureSession;
    // Makes the segmenter of the background blur; unset: `makePersonSegmenter()` (the built-in
    // head-and-shoulders matte). A maker that fails or returns nothing leaves every frame sharp.
    std::function<std::unique_ptr<PersonSegmenter>()> makeSegmenter;

    // Throws CaptureError writerFailed ("WebcamRecorder: no capture session", or the writer's reason when
    // it refuses to start), or the writer constructor's PlatformError.
    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    void start() override {}
    void stop() noexcept override;

    // One camera frame; runs on the video queue (tests hand frames in the same way).
    void cameraSessionDidOutput(const CameraFrame& frame) override;

    // A copy of `picture` flipped left to right in a buffer of the recorder's pool; null without a pool
    // or for a picture of another size.
    PixelBufferRef mirroredPixelBuffer(const PixelBuffer& picture);

    // The size written: the camera's frame size made even (H.264 needs even sizes), or 640×480 when the
    // camera gives none.
    static std::pair<int, int> frameSize(const std::optional<CameraFormat>& format);

    std::optional<std::filesystem::path> outputURL() const { return m_outputURL; }
    // How the H.264 encoder spent its effort, and on how many pictures (none before prepare); also after
    // `stop`.
    std::optional<LiveEncoderStatistics> encoderStatistics() const { return m_file.encoderStatistics(); }
    SerialQueue& videoQueue() { return m_videoQueue; }
    // The blur of the current recording (none before `prepare` and after `stop`).
    const WebcamBackgroundBlurProcessor* blurProcessor() const { return m_blurProcessor.get(); }

private:
    std::optional<std::filesystem::path> m_outputURL;
    std::shared_ptr<RecordingClock> m_clock;
    LiveVideoFile m_file;
    // The pool of the camera's frame size that the blur and the mirror draw their buffers from.
    std::unique_ptr<PixelBufferPool> m_pool;
    // The session whose receiver the recorder currently is.
    std::shared_ptr<CameraSession> m_videoOutput;
    std::unique_ptr<WebcamBackgroundBlurProcessor> m_blurProcessor;

    SerialQueue m_videoQueue;
};

} // namespace qv
