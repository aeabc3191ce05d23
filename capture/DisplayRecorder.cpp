#include "capture/DisplayRecorder.h"

#include "capture/RecordingClock.h"
#include "model/CaptureError.h"
#include "platform/BackgroundExecutor.h"
#include "platform/PlatformError.h"
#include "pulse/MicrophoneCapture.h"

namespace qv {

DisplayRecorder::DisplayRecorder()
    : m_videoQueue("com.pelmora.quorvane.display.video")
    , m_micQueue("com.pelmora.quorvane.display.mic") {
    // Encoding runs at normal priority. Lowering it (to favour the capture thread) backfires on a busy
    // machine: the scheduler shares the CPU between processes by their threads' weights, so a lowered
    // encoder gets a fraction of a core against other programs and the stream drops most frames.
}

DisplayRecorder::~DisplayRecorder() {
    m_idleTimer.reset();
    if (m_stream) {
        m_stream->stopCapture();
    }
    m_videoQueue.drain();
    m_micQueue.drain();
}

int64_t DisplayRecorder::averageBitRate(QualityPreset quality, FrameRate frameRate) {
    const bool sixty = frameRate == FrameRate::fps60;
    switch (quality) {
    case QualityPreset::auto_:
        return sixty ? 12'000'000 : 8'000'000;
    case QualityPreset::p720:
        return sixty ? 3'750'000 : 2'500'000;
    case QualityPreset::p1080:
        return sixty ? 7'500'000 : 5'000'000;
    case QualityPreset::p2k:
        return sixty ? 13'500'000 : 9'000'000;
    case QualityPreset::p4k:
        return sixty ? 24'000'000 : 16'000'000;
    }
    return sixty ? 12'000'000 : 8'000'000;
}

VideoTrackSettings DisplayRecorder::videoSettings(bool transparentBackground, QualityPreset quality,
                                                  FrameRate frameRate, int width, int height) {
    VideoTrackSettings settings;
    settings.width = width;
    settings.height = height;
    settings.expectedFrameRate = framesPerSecond(frameRate);
    settings.expectsMediaDataInRealTime = true;
    if (transparentBackground) {
        settings.codec = VideoCodec::ProRes4444; // no compression properties
    } else {
        settings.codec = VideoCodec::H264;
        settings.averageBitRate = averageBitRate(quality, frameRate);
        settings.maxKeyFrameInterval = frameRate == FrameRate::fps60 ? 60 : 30;
    }
    return settings;
}

void DisplayRecorder::prepare(const std::filesystem::path& sessionDirectory,
                              std::shared_ptr<RecordingClock> clock) {
    m_clock = std::move(clock);
    m_videoQueue.sync([this] {
        m_isSessionStarted = false;
        m_lastAppendedPTS = MediaTime::invalid();
    });
    if (!streamConfig) {
        throw CaptureError::writerFailed("DisplayRecorder: no stream config");
    }
    // H.264 takes even sizes only; the start flow already asks for even sizes, this keeps a stray odd one
    // from failing the recording.
    StreamConfiguration config = *streamConfig;
    if (!transparentBackground) {
        config.width = std::max(2, config.width & ~1);
        config.height = std::max(2, config.height & ~1);
    }
    const VideoTrackSettings settings =
        videoSettings(transparentBackground, quality, frameRate, config.width, config.height);
    m_outputURL = sessionDirectory / "display.mov";

    // The writer's constructor and its track: the platform's error passes on unchanged.
    m_writer = std::make_unique<MediaWriter>(*m_outputURL, MediaFileType::QuickTimeMovie);
    m_videoTrack = m_writer->addVideoTrack(settings);
    m_writer->setFailureHandler(
        [this, file = *m_outputURL](const std::string& reason) { reportWriteFailure(file, reason); });
    try {
        // Opened on the video queue, where every later call into the encoder runs too.
        m_videoQueue.sync([this] { m_writer->startWriting(); });
    } catch (const PlatformError& error) {
        throw CaptureError::writerFailed(error.localizedDescription());
    }
    if (!filter) {
        throw CaptureError::writerFailed("DisplayRecorder: no filter");
    }
    m_stream = std::make_unique<ScreenCaptureStream>(*filter, config, ScreenCaptureStream::StopHandler{},
                                                     openMicrophoneCapture);
    m_stream->addScreenOutput([this](const CapturedFrame& frame) { handleScreenFrame(frame); }, m_videoQueue);
    if (config.captureMicrophone) {
        m_stream->addMicrophoneOutput(
            [this](const AudioSampleBuffer& samples) {
                if (onMicrophoneSample) {
                    onMicrophoneSample(samples);
                }
            },
            m_micQueue);
    }
}

void DisplayRecorder::start() {
    if (!m_stream) {
        return;
    }
    m_stream->startCapture();
    m_idleTimer = std::make_unique<RepeatingTimer>("qv-display-idle", std::chrono::milliseconds(125), [this] {
        m_videoQueue.async([this] { repeatLastFrameIfIdle(); });
    });
}

void DisplayRecorder::repeatLastFrameIfIdle() {
    if (!m_clock || !m_writer || !m_lastFrame || !m_lastAppendedPTS.isValid() || m_clock->isPaused()) {
        return;
    }
    const MediaTime now = m_clock->now() - m_clock->totalPauseDuration();
    const MediaTime due = m_lastAppendedPTS + idleRepeatInterval();
    if (!now.isValid() || now < due) {
        return;
    }
    // On the quarter-second grid after the last change, so a change grabbed just before this runs (still
    // queued behind it) keeps its later time; a grid point long past (a stalled queue) is not caught up.
    const MediaTime lateLimit = MediaTime(1, 8);
    const MediaTime at = now - due > lateLimit ? now - lateLimit : due;
    if (m_writer->appendVideo(m_videoTrack, *m_lastFrame, at)) {
        m_lastAppendedPTS = at;
        m_writer->flushFragment();
    }
}

ScreenCaptureStream::Statistics DisplayRecorder::streamStatistics() const {
    return m_stream ? m_stream->statistics() : ScreenCaptureStream::Statistics{};
}

void DisplayRecorder::handleScreenFrame(const CapturedFrame& frame) {
    if (!m_clock) {
        return;
    }
    if (m_clock->isPaused()) {
        return;
    }
    if (frame.status != FrameStatus::complete) {
        return; // idle, blank, started, suspended and stopped frames are never written
    }
    const MediaTime shifted = frame.presentationTime - m_clock->totalPauseDuration();
    if (!shifted.isValid() || (m_lastAppendedPTS.isValid() && !(m_lastAppendedPTS < shifted))) {
        return;
    }
    if (!frame.imageBuffer) {
        return;
    }
    if (!m_isSessionStarted) {
        if (m_writer) {
            m_writer->startSession(shifted);
        }
        m_isSessionStarted = true;
    }
    if (!m_writer || !m_writer->isReadyForMoreMediaData()) {
        return; // lost; the recording goes on
    }
    if (!m_writer->appendVideo(m_videoTrack, *frame.imageBuffer, shifted)) {
        return;
    }
    m_lastAppendedPTS = shifted;
    m_lastFrame = frame.imageBuffer;
    if (!m_hasDeliveredFirstSample) {
        m_hasDeliveredFirstSample = true;
        if (onFirstSampleDelivered) {
            BackgroundExecutor::shared().post(onFirstSampleDelivered);
        }
    }
}

// A still screen sends no frames, so the file would end at the last change and the recording would
// come out shorter than it ran: the last picture is written once more at the stop time (minus pauses).
void DisplayRecorder::appendLastFrameAtStopTime(MediaTime stopTime) {
    if (!m_clock || !m_writer || !m_lastFrame || !m_lastAppendedPTS.isValid() || !stopTime.isValid()) {
        return;
    }
    // Only when at least half a frame interval has passed since the last frame.
    const double interval = 1.0 / framesPerSecond(frameRate);
    if ((stopTime - m_lastAppendedPTS).seconds() < interval / 2) {
        return;
    }
    if (m_writer->appendVideo(m_videoTrack, *m_lastFrame, stopTime)) {
        m_lastAppendedPTS = stopTime;
    }
}

void DisplayRecorder::stop() noexcept {
    try {
        // The recording ends when the stop is asked, not once the frames still queued are encoded.
        const MediaTime stopTime =
            m_clock ? m_clock->now() - m_clock->totalPauseDuration() : MediaTime::invalid();
        m_idleTimer.reset(); // before the stream stops: no repeat lands after the stop time
        if (m_stream) {
            m_stream->stopCapture(); // no frame is queued or handled after this
            m_stream.reset();
        }
        if (m_writer) {
            m_videoQueue.sync([this, stopTime] {
                appendLastFrameAtStopTime(stopTime);
                m_lastFrame.reset();
            });
            if (m_writer->status() == MediaWriter::Status::Writing) {
                m_writer->finish();
            }
        }
    } catch (...) {
        // Stop never fails; a writer that cannot finish leaves its fragmented file.
    }
    m_writer.reset();
}

} // namespace qv
