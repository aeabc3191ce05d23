#include "capture/LiveVideoFile.h"

#include "capture/LiveAudioFile.h"

#include "capture/RecordingClock.h"
#include "model/CaptureError.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"

namespace qv {

LiveVideoFile::~LiveVideoFile() = default;

VideoTrackSettings LiveVideoFile::realtimeH264Settings(int width, int height, double frameRate,
                                                       int64_t averageBitRate, int maxKeyFrameInterval) {
    VideoTrackSettings settings;
    settings.codec = VideoCodec::H264;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = averageBitRate;
    settings.maxKeyFrameInterval = maxKeyFrameInterval;
    settings.expectedFrameRate = frameRate;
    settings.expectsMediaDataInRealTime = true;
    return settings;
}

void LiveVideoFile::open(const std::filesystem::path& path, const Options& options,
                         std::shared_ptr<RecordingClock> clock,
                         std::function<void(const std::string& reason)> onWriteFailure) {
    m_clock = std::move(clock);
    m_keepsLastPicture = options.keepsLastPicture;
    auto reset = [this] {
        m_isSessionStarted = false;
        m_lastAppendedPTS = MediaTime::invalid();
        m_lastPicture.reset();
    };
    if (options.queue) {
        options.queue->sync(reset);
    } else {
        reset();
    }
    // The writer's constructor and its track: the platform's error passes on unchanged.
    m_writer = std::make_unique<MediaWriter>(path, options.fileType);
    m_track = m_writer->addVideoTrack(options.track);
    m_writer->setFailureHandler(std::move(onWriteFailure));
    try {
        if (options.queue) {
            options.queue->sync([this] { m_writer->startWriting(); });
        } else {
            m_writer->startWriting();
        }
    } catch (const PlatformError& error) {
        throw CaptureError::writerFailed(error.localizedDescription());
    }
}

std::optional<MediaTime> LiveVideoFile::admit(MediaTime captureTime) {
    if (!m_clock || m_clock->isPaused()) {
        return std::nullopt;
    }
    const MediaTime shifted = captureTime - m_clock->totalPauseDuration();
    if (!shifted.isValid() || (m_lastAppendedPTS.isValid() && !(m_lastAppendedPTS < shifted))) {
        return std::nullopt;
    }
    if (!m_isSessionStarted) {
        if (m_writer) {
            m_writer->startSession(shifted);
        }
        m_isSessionStarted = true;
    }
    return shifted;
}

bool LiveVideoFile::isReadyForMoreMediaData() const {
    return m_writer && m_writer->isReadyForMoreMediaData();
}

bool LiveVideoFile::append(const PixelBufferRef& picture, MediaTime time) {
    if (!picture || !isReadyForMoreMediaData()) {
        return false; // lost; the recording goes on
    }
    if (!m_writer->appendVideo(m_track, *picture, time)) {
        return false;
    }
    m_lastAppendedPTS = time;
    if (m_keepsLastPicture) {
        m_lastPicture = picture;
    }
    return true;
}

MediaTime LiveVideoFile::recordingTimeNow() const {
    return m_clock ? m_clock->now() - m_clock->totalPauseDuration() : MediaTime::invalid();
}

void LiveVideoFile::repeatLastPictureIfIdle() {
    if (!m_clock || !m_writer || !m_lastPicture || !m_lastAppendedPTS.isValid() || m_clock->isPaused()) {
        return;
    }
    const MediaTime now = recordingTimeNow();
    const MediaTime due = m_lastAppendedPTS + idleRepeatInterval();
    if (!now.isValid() || now < due) {
        return;
    }
    // On the quarter-second grid after the last change, so a change grabbed just before this runs (still
    // queued behind it) keeps its later time; a grid point long past (a stalled queue) is not caught up.
    const MediaTime lateLimit = MediaTime(1, 8);
    const MediaTime at = now - due > lateLimit ? now - lateLimit : due;
    if (m_writer->appendVideo(m_track, *m_lastPicture, at)) {
        m_lastAppendedPTS = at;
        m_writer->flushFragment();
    }
}

void LiveVideoFile::appendLastPictureAt(MediaTime endTime, double frameInterval) {
    PixelBufferRef last = std::move(m_lastPicture);
    if (!m_clock || !m_writer || !last || !m_lastAppendedPTS.isValid() || !endTime.isValid()) {
        return;
    }
    // Only when at least half a frame interval has passed since the last picture.
    if ((endTime - m_lastAppendedPTS).seconds() < frameInterval / 2) {
        return;
    }
    if (m_writer->appendVideo(m_track, *last, endTime)) {
        m_lastAppendedPTS = endTime;
    }
}

std::optional<LiveEncoderStatistics> LiveVideoFile::encoderStatistics() const {
    return m_writer ? m_writer->liveEncoderStatistics(m_track) : m_finishedEncoderStatistics;
}

void LiveVideoFile::finish() noexcept {
    if (m_writer) {
        m_finishedEncoderStatistics = m_writer->liveEncoderStatistics(m_track);
    }
    finishLiveWriter(std::move(m_writer));
}

} // namespace qv
