#include "capture/WebcamRecorder.h"

#include "capture/RecordingClock.h"
#include "model/CaptureError.h"
#include "vision/PixelFilters.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kFallbackWidth = 640;
constexpr int kFallbackHeight = 480;

} // namespace

WebcamRecorder::WebcamRecorder()
    : m_videoQueue("com.pelmora.quorvane.webcam.video") {}

WebcamRecorder::~WebcamRecorder() {
    if (m_videoOutput) {
        m_videoOutput->setFrameReceiver(nullptr, nullptr);
    }
    m_videoQueue.drain();
}

std::pair<int, int> WebcamRecorder::frameSize(const std::optional<CameraFormat>& format) {
    if (!format || format->width < 2 || format->height < 2) {
        return {kFallbackWidth, kFallbackHeight};
    }
    return {format->width & ~1, format->height & ~1};
}

void WebcamRecorder::prepare(const std::filesystem::path& sessionDirectory,
                             std::shared_ptr<RecordingClock> clock) {
    m_clock = std::move(clock);

    // The blur is made in any case; a segmenter that cannot be made leaves the frames sharp rather than
    // failing the recording.
    std::unique_ptr<PersonSegmenter> segmenter;
    try {
        segmenter = makeSegmenter ? makeSegmenter() : makePersonSegmenter();
    } catch (const std::exception&) {
        segmenter.reset();
    }
    m_blurProcessor = std::make_unique<WebcamBackgroundBlurProcessor>(kBlurRadius, std::move(segmenter));

    if (!captureSession) {
        throw CaptureError::writerFailed("WebcamRecorder: no capture session");
    }
    m_outputURL = sessionDirectory / "webcam.mp4";
    const std::optional<CameraFormat> format = captureSession->activeFormat();
    const auto [width, height] = frameSize(format);

    LiveVideoFile::Options options;
    options.fileType = MediaFileType::MPEG4;
    options.track = LiveVideoFile::realtimeH264Settings(
        width, height, format && format->frameRate > 0 ? format->frameRate : 30, kAverageBitRate,
        kMaxKeyFrameInterval);
    m_file.open(*m_outputURL, options, m_clock,
                [this, file = *m_outputURL](const std::string& reason) { reportWriteFailure(file, reason); });
    // Buffers for the blur and the mirror at the size the camera delivers (the writer scales a frame of
    // an odd size to the even track size).
    if (format && format->width > 0 && format->height > 0) {
        m_pool = std::make_unique<PixelBufferPool>(format->width, format->height);
    }
    captureSession->setFrameReceiver(this, &m_videoQueue);
    m_videoOutput = captureSession;
}

void WebcamRecorder::cameraSessionDidOutput(const CameraFrame& frame) {
    if (!m_clock || !frame.pixels) {
        return;
    }
    // Frames from before the clock started would make the webcam file begin before the screen's.
    const MediaTime clockStart = m_clock->startTime();
    if (!clockStart.isValid() || !frame.presentationTime.isValid() || frame.presentationTime < clockStart) {
        return;
    }
    const std::optional<MediaTime> time = m_file.admit(frame.presentationTime);
    if (!time || !m_file.isReadyForMoreMediaData()) {
        return; // not written, or lost while the writer is busy; the recording goes on
    }
    PixelBufferRef picture = frame.pixels;
    if (m_blurProcessor) {
        if (PixelBufferRef blurred =
                m_blurProcessor->process(*picture, frame.presentationTime, m_pool.get())) {
            picture = std::move(blurred);
        }
    }
    if (PixelBufferRef mirrored = mirroredPixelBuffer(*picture)) {
        picture = std::move(mirrored);
    }
    m_file.append(picture, *time);
}

PixelBufferRef WebcamRecorder::mirroredPixelBuffer(const PixelBuffer& picture) {
    if (!m_pool || m_pool->width() != picture.width() || m_pool->height() != picture.height()) {
        return nullptr;
    }
    try {
        PixelBufferRef out = m_pool->acquire();
        if (!out) {
            return nullptr;
        }
        PixelFilters::mirrorHorizontally(picture, *out);
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void WebcamRecorder::stop() noexcept {
    try {
        if (m_videoOutput) {
            // Waits for a frame in flight; no frame reaches the recorder after this.
            m_videoOutput->setFrameReceiver(nullptr, nullptr);
            m_videoOutput.reset();
        }
        m_videoQueue.drain();
    } catch (...) {
        // Stop never fails; a writer that cannot finish leaves its fragmented file.
    }
    m_file.finish();
    m_blurProcessor.reset();
    m_pool.reset();
}

} // namespace qv
