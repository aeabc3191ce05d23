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
        m_unwritten.reset();
        m_unwrittenAnywhere = false;
        m_isSessionStarted = false;
        m_lastAppendedPTS = MediaTime::invalid();
        m_lastAdmittedTime = MediaTime::invalid();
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
    if (!shifted.isValid() || (m_lastAdmittedTime.isValid() && !(m_lastAdmittedTime < shifted))) {
        return std::nullopt;
    }
    if (const MediaTime stop = m_clock->recordingStopTime(); stop.isValid() && !(shifted < stop)) {
        return std::nullopt; // after the recording's end
    }
    m_lastAdmittedTime = shifted;
    MediaTime written = shifted;
    if (m_lastAppendedPTS.isValid() && !(m_lastAppendedPTS < shifted)) {
        // Only a repeat of an older picture (or one written after such a repeat) lies here: this newer
        // picture goes in just after it rather than being lost.
        written = m_lastAppendedPTS + MediaTime(1, 1000);
    }
    if (!m_isSessionStarted) {
        if (m_writer) {
            m_writer->startSession(written);
        }
        m_isSessionStarted = true;
    }
    return written;
}

bool LiveVideoFile::isReadyForMoreMediaData() const {
    return m_writer && m_writer->isReadyForMoreMediaData();
}

void LiveVideoFile::skip(std::optional<PixelArea> changedArea) {
    if (!changedArea) {
        m_unwrittenAnywhere = true;
    } else if (!changedArea->isEmpty()) {
        if (!m_unwritten || m_unwritten->isEmpty()) {
            m_unwritten = changedArea;
        } else {
            const PixelArea& a = *m_unwritten;
            const PixelArea& b = *changedArea;
            const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
            m_unwritten = PixelArea{left, top, std::max(a.x + a.width, b.x + b.width) - left,
                                    std::max(a.y + a.height, b.y + b.height) - top};
        }
    }
}

bool LiveVideoFile::append(const PixelBufferRef& picture, MediaTime time,
                           std::optional<PixelArea> changedArea) {
    // Kept as lost until written: a picture that is refused leaves its changes to the next one.
    skip(changedArea);
    if (!picture || !isReadyForMoreMediaData()) {
        return false; // lost; the recording goes on
    }
    const std::optional<PixelArea> area =
        m_unwrittenAnywhere ? std::nullopt : std::optional(m_unwritten.value_or(PixelArea{}));
    if (!m_writer->appendVideo(m_track, *picture, time, area)) {
        return false;
    }
    m_unwritten.reset();
    m_unwrittenAnywhere = false;
    m_lastAppendedPTS = time;
    if (m_keepsLastPicture) {
        m_lastPicture = picture;
    }
    return true;
}

MediaTime LiveVideoFile::recordingTimeNow() const {
    return m_clock ? m_clock->now() - m_clock->totalPauseDuration() : MediaTime::invalid();
}

MediaTime LiveVideoFile::endTime() const {
    if (!m_clock) {
        return MediaTime::invalid();
    }
    const MediaTime stop = m_clock->recordingStopTime();
    return stop.isValid() ? stop : recordingTimeNow();
}

void LiveVideoFile::repeatLastPictureIfIdle() {
    if (!m_clock || !m_writer || !m_lastPicture || !m_lastAppendedPTS.isValid() || m_clock->isPaused() ||
        m_clock->recordingStopTime().isValid()) {
        return; // the stop writes the last picture at its time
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
    // The same picture again: nothing in it changed.
    if (m_writer->appendVideo(m_track, *m_lastPicture, at, PixelArea{})) {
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
    if (m_writer->appendVideo(m_track, *last, endTime, PixelArea{})) {
        m_lastAppendedPTS = endTime;
    }
}

std::optional<LiveEncoderStatistics> LiveVideoFile::encoderStatistics() const {
    return m_writer ? m_writer->liveEncoderStatistics(m_track) : m_finishedEncoderStatistics;
}

void LiveVideoFile::finish() noexcept {
    if (m_writer) {
        m_finishedEncoderStatistics = m_writer->liveEncoderStatistics(m_track);
        if (const MediaTime stop = m_clock ? m_clock->recordingStopTime() : MediaTime::invalid();
            stop.isValid()) {
            m_writer->endSession(stop);
        }
    }
    finishLiveWriter(std::move(m_writer));
}

} // namespace qv
