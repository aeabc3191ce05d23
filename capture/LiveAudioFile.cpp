#include "capture/LiveAudioFile.h"

#include "capture/RecordingClock.h"
#include "model/CaptureError.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
constexpr int32_t kNanoseconds = 1'000'000'000;
}

LiveAudioFile::~LiveAudioFile() = default;

AudioTrackSettings LiveAudioFile::audioSettings() {
    AudioTrackSettings settings;
    settings.sampleRate = 48000;
    settings.channels = 2;
    settings.bitRate = 128000;
    return settings;
}

void LiveAudioFile::open(const std::filesystem::path& path, std::shared_ptr<RecordingClock> clock,
                         std::function<void(const std::string& reason)> onWriteFailure) {
    auto writer = std::make_unique<MediaWriter>(path, MediaFileType::AppleM4A);
    const int track = writer->addAudioTrack(audioSettings());
    writer->setFailureHandler(std::move(onWriteFailure));
    try {
        writer->startWriting();
    } catch (const PlatformError& error) {
        throw CaptureError::writerFailed(error.localizedDescription());
    }
    std::lock_guard guard(m_lock);
    m_clock = std::move(clock);
    m_writer = std::move(writer);
    m_track = track;
    m_isSessionStarted = false;
    m_lastEnd = MediaTime::invalid();
    m_reachedStop = false;
}

void LiveAudioFile::append(const AudioSampleBuffer& samples) {
    std::shared_ptr<RecordingClock> clock;
    {
        std::lock_guard guard(m_lock);
        if (!m_writer || !m_clock) {
            return; // before open, or finishing
        }
        clock = m_clock;
    }
    if (clock->isPaused()) {
        return;
    }
    const MediaTime shifted = samples.presentationTime.convertedTo(kNanoseconds) -
                              clock->totalPauseDuration().convertedTo(kNanoseconds);
    if (!shifted.isValid() || samples.frameCount() <= 0 || samples.sampleRate <= 0) {
        return;
    }
    const MediaTime stop = clock->recordingStopTime();
    const MediaTime end =
        shifted + MediaTime(samples.frameCount() * kNanoseconds / samples.sampleRate, kNanoseconds);
    // The frames up to the stop time (all of them before the stop).
    int64_t keptFrames = samples.frameCount();
    if (stop.isValid() && !(end < stop)) {
        keptFrames = shifted < stop
                         ? std::min<int64_t>(samples.frameCount(),
                                             std::llround((stop - shifted).seconds() * samples.sampleRate))
                         : 0;
    }

    std::lock_guard guard(m_lock);
    if (!m_writer) {
        return; // finish() took the writer meanwhile
    }
    if (stop.isValid() && !(end < stop)) {
        m_reachedStop = true;
        m_arrived.notify_all();
    }
    // Keep written times increasing: cut what lies before the end of the sound already written.
    int64_t skipFrames = 0;
    if (m_lastEnd.isValid() && shifted < m_lastEnd) {
        skipFrames = std::llround((m_lastEnd - shifted).seconds() * samples.sampleRate);
    }
    // Nor does the file begin before the clock started: the first buffer of a capture holds what the
    // device gathered before it was read, and sound from before the start would play ahead of the
    // screen's pictures by that much.
    if (const MediaTime clockStart = clock->startTime();
        clockStart.isValid() && samples.presentationTime < clockStart) {
        skipFrames = std::max<int64_t>(
            skipFrames, std::llround((clockStart - samples.presentationTime).seconds() * samples.sampleRate));
    }
    if (skipFrames >= keptFrames) {
        return;
    }
    AudioSampleBuffer copy;
    copy.format = samples.format;
    copy.sampleRate = samples.sampleRate;
    copy.channels = samples.channels;
    copy.presentationTime = shifted + MediaTime(skipFrames * kNanoseconds / samples.sampleRate, kNanoseconds);
    if (!m_isSessionStarted) {
        m_writer->startSession(copy.presentationTime);
        m_isSessionStarted = true;
    }
    copy.bytes.assign(samples.bytes.begin() + skipFrames * samples.bytesPerFrame(),
                      samples.bytes.begin() + keptFrames * samples.bytesPerFrame());
    if (!m_writer->isReadyForMoreMediaData()) {
        return; // lost; the recording goes on
    }
    if (m_writer->appendAudio(m_track, copy)) {
        m_lastEnd = copy.presentationTime +
                    MediaTime(copy.frameCount() * kNanoseconds / copy.sampleRate, kNanoseconds);
    }
}

void LiveAudioFile::awaitSoundUpToStop(std::chrono::milliseconds limit) {
    std::shared_ptr<RecordingClock> clock;
    {
        std::lock_guard guard(m_lock);
        clock = m_clock;
    }
    if (!clock || !clock->recordingStopTime().isValid()) {
        return;
    }
    std::unique_lock guard(m_lock);
    m_arrived.wait_for(guard, limit, [this] { return m_reachedStop || !m_writer; });
}

void LiveAudioFile::finish() noexcept {
    std::unique_ptr<MediaWriter> writer;
    std::shared_ptr<RecordingClock> clock;
    {
        std::lock_guard guard(m_lock);
        writer = std::move(m_writer);
        clock = m_clock;
        m_arrived.notify_all();
    }
    if (writer && clock) {
        if (const MediaTime stop = clock->recordingStopTime(); stop.isValid()) {
            writer->endSession(stop);
        }
    }
    finishLiveWriter(std::move(writer));
}

void finishLiveWriter(std::unique_ptr<MediaWriter> writer) noexcept {
    if (!writer) {
        return;
    }
    try {
        if (writer->status() == MediaWriter::Status::Writing) {
            writer->finish();
        }
    } catch (...) {
        // Stop never fails; a writer that cannot finish leaves its fragmented file.
    }
}

} // namespace qv
