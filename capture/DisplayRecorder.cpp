#include "capture/DisplayRecorder.h"

#include "capture/LiveAudioFile.h"
#include "capture/RecordingClock.h"
#include "model/CaptureError.h"
#include "platform/BackgroundExecutor.h"
#include "platform/PlatformError.h"
#include "pulse/MicrophoneCapture.h"
#include "x11/ScreenCaptureStream.h"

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
    VideoTrackSettings settings = LiveVideoFile::realtimeH264Settings(
        width, height, framesPerSecond(frameRate), averageBitRate(quality, frameRate),
        frameRate == FrameRate::fps60 ? 60 : 30);
    if (transparentBackground) {
        settings.codec = VideoCodec::ProRes4444; // no compression properties
        settings.averageBitRate = 0;
        settings.maxKeyFrameInterval = 0;
    }
    return settings;
}

void DisplayRecorder::prepare(const std::filesystem::path& sessionDirectory,
                              std::shared_ptr<RecordingClock> clock) {
    m_videoQueue.sync([this] { m_hasDeliveredFirstSample = false; });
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
    m_outputURL = sessionDirectory / "display.mov";
    LiveVideoFile::Options options;
    options.fileType = MediaFileType::QuickTimeMovie;
    options.track = videoSettings(transparentBackground, quality, frameRate, config.width, config.height);
    options.queue = &m_videoQueue; // where every call into the encoder runs
    options.keepsLastPicture = true;
    m_clock = clock;
    m_file.open(*m_outputURL, options, std::move(clock),
                [this, file = *m_outputURL](const std::string& reason) { reportWriteFailure(file, reason); });
    if (!filter) {
        throw CaptureError::writerFailed("DisplayRecorder: no filter");
    }
    if (makeScreenSource) {
        m_stream = makeScreenSource(*filter, config);
    } else {
        m_stream = std::make_unique<ScreenCaptureStream>(
            *filter, config, ScreenCaptureStream::StopHandler{},
            [name = config.microphoneCaptureDeviceName](const std::string& deviceID) {
                return openMicrophoneCapture(deviceID, name);
            });
    }
    if (!m_stream) {
        throw CaptureError::writerFailed("DisplayRecorder: no screen source");
    }
    m_stream->addScreenOutput([this](const CapturedFrame& frame) { handleScreenFrame(frame); }, m_videoQueue);
    m_capturesMicrophone = config.captureMicrophone;
    if (config.captureMicrophone) {
        m_stream->addMicrophoneOutput(
            [this](const AudioSampleBuffer& samples) {
                if (onMicrophoneSample) {
                    onMicrophoneSample(samples);
                }
                if (samples.sampleRate > 0 && samples.presentationTime.isValid()) {
                    const MediaTime end =
                        samples.presentationTime + MediaTime(samples.frameCount(), samples.sampleRate);
                    std::lock_guard guard(m_micLock);
                    m_micEnd = end;
                    m_micArrived.notify_all();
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
        m_videoQueue.async([this] { m_file.repeatLastPictureIfIdle(); });
    });
}

ScreenSource::Statistics DisplayRecorder::streamStatistics() const {
    return m_stream ? m_stream->statistics() : ScreenSource::Statistics{};
}

void DisplayRecorder::handleScreenFrame(const CapturedFrame& frame) {
    if (frame.status != FrameStatus::complete || !frame.imageBuffer) {
        return; // idle, blank, started, suspended and stopped frames are never written
    }
    const std::optional<MediaTime> time = m_file.admit(frame.presentationTime);
    if (!time) {
        m_file.skip(frame.changedArea);
        return;
    }
    if (!m_file.append(frame.imageBuffer, *time, frame.changedArea)) {
        return;
    }
    if (!m_hasDeliveredFirstSample) {
        m_hasDeliveredFirstSample = true;
        if (onFirstSampleDelivered) {
            BackgroundExecutor::shared().post(onFirstSampleDelivered);
        }
    }
}

void DisplayRecorder::awaitMicrophoneUpToStop() {
    if (!m_clock) {
        return;
    }
    const MediaTime stop = m_clock->recordingStopTime();
    if (!stop.isValid()) {
        return;
    }
    // The stop is a host time too: after it no pause changes the total.
    const MediaTime hostStop = stop + m_clock->totalPauseDuration();
    std::unique_lock guard(m_micLock);
    m_micArrived.wait_for(guard, LiveAudioFile::soundArrivalLimit,
                          [&] { return m_micEnd.isValid() && !(m_micEnd < hostStop); });
}

void DisplayRecorder::stop() noexcept {
    try {
        // The recording ends at the clock's stop time, not once the frames still queued are encoded.
        const MediaTime stopTime = m_file.endTime();
        m_idleTimer.reset(); // before the stream stops: no repeat lands after the stop time
        if (m_stream && m_capturesMicrophone) {
            awaitMicrophoneUpToStop();
        }
        if (m_stream) {
            m_stream->stopCapture(); // no frame is queued or handled after this
            m_stream.reset();
        }
        // A still screen sends no frames, so the file would end at the last change and the recording
        // would come out shorter than it ran: the last picture is written once more at the stop time.
        m_videoQueue.sync(
            [this, stopTime] { m_file.appendLastPictureAt(stopTime, 1.0 / framesPerSecond(frameRate)); });
    } catch (...) {
        // Stop never fails; a writer that cannot finish leaves its fragmented file.
    }
    m_file.finish();
}

} // namespace qv
