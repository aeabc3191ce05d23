#include "player/MediaPlayer.h"

#include "media/AudioMixGraph.h"
#include "media/TimeStretcher.h"
#include "media/VideoFrameSource.h"
#include "platform/SerialQueue.h"
#include "render/SessionVideoCompositionInstruction.h"
#include "render/SessionVideoCompositor.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <map>

namespace qv {

namespace {

constexpr double kTimeEpsilon = 1e-6;
// Sound is mixed and handed to the output in pieces of at most this many frames, and only once the
// output takes at least the smaller amount (so the audio thread does not wake for a few samples).
constexpr size_t kAudioChunkFrames = 1024;
constexpr size_t kAudioMinimumWrite = 240;
constexpr auto kAudioPoll = std::chrono::milliseconds(4);
constexpr auto kVideoPoll = std::chrono::milliseconds(10);
constexpr double kMinimumRate = 1.0 / 16;
constexpr double kMaximumRate = 16;
// Decoded frames each video track keeps for scrubbing near the playhead (about half a second of 1080p).
constexpr size_t kKeptFrameBytes = size_t{96} << 20;

void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

// Index of the last grid frame that starts before the end of the item.
int64_t lastFrameIndex(double duration, double frameSeconds) {
    if (duration <= 0 || frameSeconds <= 0) {
        return 0;
    }
    return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(duration / frameSeconds - kTimeEpsilon)) - 1);
}

// The pictures of one item, made on the video thread.
class FrameMaker {
public:
    explicit FrameMaker(std::shared_ptr<const PlayerItem> item)
        : m_item(std::move(item)) {
        if (!m_item || m_item->videoTrack == 0) {
            return;
        }
        if (m_item->videoComposition) {
            for (const auto& instruction : m_item->videoComposition->instructions) {
                m_instructions.push_back(
                    std::make_shared<const SessionVideoCompositionInstruction>(instruction));
            }
            m_compositor = std::make_unique<SessionVideoCompositor>();
            m_compositor->renderContextChanged(
                std::make_shared<VideoCompositionRenderContext>(m_item->videoComposition->renderSize));
        }
    }

    // A picture without pixels when `interrupted` gave it up.
    PlayerFrame make(MediaTime time, const VideoTrackDecoder::Interrupted& interrupted) {
        PlayerFrame frame;
        frame.itemTime = time.seconds();
        if (!m_item || m_item->videoTrack == 0) {
            return frame;
        }
        if (m_instructions.empty()) {
            if (auto decoded = picture(m_item->videoTrack, time, interrupted)) {
                frame.pixels = std::move(decoded->pixels);
                frame.sourceSeconds = decoded->sourceSeconds;
            }
            return frame;
        }
        const auto& instruction = instructionAt(time);
        std::map<int, PixelBufferRef> sources;
        for (int trackID : instruction->requiredSourceTrackIDs()) {
            auto decoded = picture(trackID, time, interrupted);
            if (trackID == instruction->screenTrackID && decoded) {
                frame.sourceSeconds = decoded->sourceSeconds;
            }
            sources[trackID] = decoded ? std::move(decoded->pixels) : nullptr;
        }
        if (interrupted()) {
            return frame; // not wanted any more: nothing is composed
        }
        std::promise<PixelBufferRef> composed;
        auto result = composed.get_future();
        auto request = std::make_shared<VideoCompositionRequest>(
            time, instruction, std::move(sources), [&composed](PixelBufferRef out, std::exception_ptr error) {
                composed.set_value(error ? nullptr : std::move(out));
            });
        m_compositor->startVideoCompositionRequest(request);
        frame.pixels = result.get();
        return frame;
    }

private:
    const std::shared_ptr<const SessionVideoCompositionInstruction>& instructionAt(MediaTime time) const {
        for (const auto& instruction : m_instructions) {
            if (time >= instruction->timeRangeStart &&
                time < instruction->timeRangeStart + instruction->timeRangeDuration) {
                return instruction;
            }
        }
        return m_instructions.back();
    }

    std::optional<VideoFrame> picture(int trackID, MediaTime time,
                                      const VideoTrackDecoder::Interrupted& interrupted) {
        auto found = m_sources.find(trackID);
        if (found == m_sources.end()) {
            std::unique_ptr<VideoFrameSource> source;
            try {
                source = std::make_unique<VideoFrameSource>(m_item->composition, trackID);
                source->keepRecentFrames(kKeptFrameBytes);
            } catch (const std::exception&) {
                // An unreadable track shows nothing; the rest of the item still plays.
            }
            found = m_sources.emplace(trackID, std::move(source)).first;
        }
        if (!found->second) {
            return std::nullopt;
        }
        try {
            return found->second->frame(time, interrupted);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::shared_ptr<const PlayerItem> m_item;
    std::vector<std::shared_ptr<const SessionVideoCompositionInstruction>> m_instructions;
    std::map<int, std::unique_ptr<VideoFrameSource>> m_sources;
    std::unique_ptr<SessionVideoCompositor> m_compositor;
};

// The sound of one item from a position at one rate, on the audio thread.
class SoundMaker {
public:
    explicit SoundMaker(const std::shared_ptr<const PlayerItem>& item) {
        if (item && item->audioMix) {
            try {
                m_mix = std::make_unique<AudioMixGraph>(item->composition, *item->audioMix);
            } catch (const std::exception&) {
                // Unreadable sound plays as silence; the clock still runs.
            }
        }
    }

    void start(double seconds, double rate) {
        if (m_mix) {
            try {
                m_mix->seek(MediaTime::fromSeconds(seconds, AudioMixGraph::kSampleRate));
            } catch (const std::exception&) {
                m_mix.reset();
            }
        }
        m_stretcher.reset();
        if (std::abs(rate - 1) > 1e-9) {
            m_stretcher = std::make_unique<TimeStretcher>(AudioOutput::kSampleRate, 1 / rate);
        }
    }

    // Fills `frames` interleaved stereo frames (silence past the end of the mix).
    void make(float* out, size_t frames) {
        if (!m_stretcher) {
            readMix(out, frames);
            return;
        }
        m_left.resize(frames);
        m_right.resize(frames);
        size_t made = 0;
        while (made < frames) {
            made += m_stretcher->pull(m_left.data() + made, m_right.data() + made, frames - made);
            if (made < frames) {
                const size_t wanted = std::clamp<size_t>(m_stretcher->samplesWanted(), 256, 4096);
                m_input.resize(wanted * 2);
                readMix(m_input.data(), wanted);
                m_inLeft.resize(wanted);
                m_inRight.resize(wanted);
                for (size_t i = 0; i < wanted; ++i) {
                    m_inLeft[i] = m_input[2 * i];
                    m_inRight[i] = m_input[2 * i + 1];
                }
                m_stretcher->push(m_inLeft.data(), m_inRight.data(), wanted);
            }
        }
        for (size_t i = 0; i < frames; ++i) {
            out[2 * i] = m_left[i];
            out[2 * i + 1] = m_right[i];
        }
    }

private:
    void readMix(float* out, size_t frames) {
        size_t got = 0;
        if (m_mix) {
            try {
                got = m_mix->read(out, frames);
            } catch (const std::exception&) {
                m_mix.reset();
            }
        }
        std::fill(out + got * 2, out + frames * 2, 0.0f);
    }

    std::unique_ptr<AudioMixGraph> m_mix;
    std::unique_ptr<TimeStretcher> m_stretcher;
    std::vector<float> m_left, m_right, m_input, m_inLeft, m_inRight;
};

} // namespace

MediaPlayer::MediaPlayer(std::unique_ptr<AudioOutput> output, MainThreadPoster events)
    : m_output(std::move(output))
    , m_events(std::move(events)) {
    if (!m_events) {
        m_ownEvents = std::make_unique<SerialQueue>("com.pelmora.quorvane.player.events");
    }
    m_videoThread = std::thread([this] { videoLoop(); });
    m_audioThread = std::thread([this] { audioLoop(); });
}

MediaPlayer::~MediaPlayer() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_videoRestarts.fetch_add(1);
        m_pendingSeeks.clear();
    }
    m_videoWake.notify_all();
    m_audioWake.notify_all();
    m_videoThread.join();
    m_audioThread.join();
    m_alive->store(false);
    m_ownEvents.reset(); // waits for an event handler that is running now
    m_output->setPaused(true);
}

void MediaPlayer::post(std::function<void()> task) {
    auto guarded = [alive = m_alive, task = std::move(task)] {
        if (alive->load()) {
            task();
        }
    };
    if (m_events) {
        m_events(std::move(guarded));
    } else {
        m_ownEvents->async(std::move(guarded));
    }
}

void MediaPlayer::finishSeeks(std::vector<SeekRequest>& seeks, bool finished) {
    for (auto& seek : seeks) {
        if (seek.completion) {
            post([completion = std::move(seek.completion), finished] { completion(finished); });
        }
    }
    seeks.clear();
}

void MediaPlayer::replaceCurrentItem(std::shared_ptr<const PlayerItem> item) {
    std::vector<SeekRequest> interrupted;
    {
        std::lock_guard guard(m_lock);
        interrupted = std::move(m_pendingSeeks);
        m_pendingSeeks.clear();
        m_item = std::move(item);
        m_duration = m_item ? std::max(0.0, m_item->durationSeconds()) : 0.0;
        ++m_itemGeneration;
        ++m_videoGeneration;
        m_videoRestarts.fetch_add(1);
        ++m_audioGeneration;
        m_anchor = 0;
        m_atEnd = false;
        m_videoPending = m_item && m_item->videoTrack != 0;
        m_frames.clear();
    }
    m_videoWake.notify_all();
    m_audioWake.notify_all();
    finishSeeks(interrupted, false);
}

std::shared_ptr<const PlayerItem> MediaPlayer::currentItem() const {
    std::lock_guard guard(m_lock);
    return m_item;
}

double MediaPlayer::itemDuration() const {
    std::lock_guard guard(m_lock);
    return m_duration;
}

double MediaPlayer::rate() const {
    std::lock_guard guard(m_lock);
    return m_rate;
}

void MediaPlayer::setRate(double rate) {
    {
        std::lock_guard guard(m_lock);
        rate = std::isfinite(rate) && rate > 0 ? std::clamp(rate, kMinimumRate, kMaximumRate) : 0.0;
        if (rate == 0 && m_rate > 0) {
            // Pausing ends the run where the listener is now: the clock stops exactly there (the output
            // is paused a moment later by the audio thread), and playing on starts a new run from it.
            m_anchor = clockLocked();
            ++m_audioGeneration;
        } else if (rate > 0 && std::abs(rate - m_runRate) > 1e-9) {
            // The sound queued for the old rate is dropped; a new run starts where the listener is now.
            m_anchor = clockLocked();
            m_runRate = rate;
            ++m_audioGeneration;
        }
        m_rate = rate;
        if (rate > 0) {
            m_atEnd = false;
        }
    }
    m_audioWake.notify_all();
    m_videoWake.notify_all();
}

double MediaPlayer::clockLocked() const {
    if (!m_item) {
        return 0;
    }
    // A paused player stands where it was paused or sought to, whatever the output counts: a sound server
    // reports the frames it took while a run was being set up (before its cork took effect) as heard, and
    // each seek or rebuild while paused would otherwise creep the clock forward. At the end the run's own
    // clock stays (it stands at the item's length).
    if (m_appliedAudioGeneration != m_audioGeneration || m_videoPending || (m_rate <= 0 && !m_atEnd)) {
        return m_anchor;
    }
    const double heard = static_cast<double>(m_output->playedFrames()) / AudioOutput::kSampleRate;
    return std::clamp(m_appliedAnchor + heard * m_appliedRate, 0.0, m_duration);
}

double MediaPlayer::currentTime() const {
    std::lock_guard guard(m_lock);
    return clockLocked();
}

void MediaPlayer::seek(double seconds, SeekCompletion completion) {
    std::vector<SeekRequest> interrupted;
    {
        std::lock_guard guard(m_lock);
        if (!m_item) {
            interrupted.push_back({0, std::move(completion)});
        } else {
            interrupted = std::move(m_pendingSeeks);
            m_pendingSeeks.clear();
            m_anchor = std::isfinite(seconds) ? std::clamp(seconds, 0.0, m_duration) : 0.0;
            ++m_videoGeneration;
            m_videoRestarts.fetch_add(1);
            ++m_audioGeneration;
            m_atEnd = false;
            m_videoPending = m_item->videoTrack != 0;
            m_frames.clear();
            if (m_videoPending) {
                m_pendingSeeks.push_back({m_nextSeekId++, std::move(completion)});
            } else if (completion) {
                post([completion = std::move(completion)] { completion(true); });
            }
        }
    }
    m_videoWake.notify_all();
    m_audioWake.notify_all();
    finishSeeks(interrupted, false);
}

void MediaPlayer::setEndHandler(std::function<void(const std::shared_ptr<const PlayerItem>&)> handler) {
    std::lock_guard guard(m_lock);
    m_endHandler = std::move(handler);
}

std::optional<PlayerFrame> MediaPlayer::frameAt(double itemTime) {
    std::optional<PlayerFrame> result;
    bool dropped = false;
    {
        std::lock_guard guard(m_lock);
        while (m_frames.size() >= 2 && m_frames[1].itemTime <= itemTime + kTimeEpsilon) {
            m_frames.pop_front();
            dropped = true;
        }
        if (!m_frames.empty() && m_frames.front().itemTime <= itemTime + kTimeEpsilon) {
            result = m_frames.front();
        }
    }
    if (dropped) {
        m_videoWake.notify_all();
    }
    return result;
}

MediaPlayer::Statistics MediaPlayer::statistics() const {
    std::lock_guard guard(m_lock);
    return m_statistics;
}

void MediaPlayer::videoLoop() {
    nameThread("qv-play-video");
    uint64_t itemGeneration = std::numeric_limits<uint64_t>::max();
    uint64_t videoGeneration = std::numeric_limits<uint64_t>::max();
    std::shared_ptr<const PlayerItem> item;
    std::unique_ptr<FrameMaker> maker;
    int64_t nextIndex = 0;
    bool first = false;
    bool ended = true;
    uint64_t restarts = 0;
    // A seek, a new item or the end gives up the picture being made.
    const VideoTrackDecoder::Interrupted interrupted = [&] { return m_videoRestarts.load() != restarts; };
    // Paused, only the picture showing is made: a seek would drop pictures made ahead, and making them
    // takes the time of the next seek. Playing fills the queue again.
    const auto queueLimit = [&] { return m_rate > 0 ? kQueuedFrames : size_t{1}; };
    for (;;) {
        MediaTime time;
        {
            std::unique_lock guard(m_lock);
            // Timed: while the queue is full the clock may pass every queued picture (nobody takes them,
            // or playback outruns decoding); the queue is then renewed from the clock's frame.
            m_videoWake.wait_for(guard, kVideoPoll, [&] {
                return m_stopping || m_itemGeneration != itemGeneration ||
                       m_videoGeneration != videoGeneration || (!ended && m_frames.size() < queueLimit());
            });
            restarts = m_videoRestarts.load();
            if (m_stopping) {
                return;
            }
            bool newItem = false;
            if (m_itemGeneration != itemGeneration) {
                itemGeneration = m_itemGeneration;
                item = m_item;
                newItem = true;
            }
            const double frameSeconds = item ? item->frameDuration.seconds() : 1.0 / 30;
            if (m_videoGeneration != videoGeneration) {
                videoGeneration = m_videoGeneration;
                nextIndex = static_cast<int64_t>(std::floor(m_anchor / frameSeconds + kTimeEpsilon));
                nextIndex = std::min(nextIndex, lastFrameIndex(m_duration, frameSeconds));
                first = true;
                ended = !item || item->videoTrack == 0;
            }
            if (newItem) {
                // The old item's decoders and compositor are let go outside the lock.
                guard.unlock();
                maker.reset();
                maker = std::make_unique<FrameMaker>(item);
                continue;
            }
            if (!first && item && item->videoTrack != 0) {
                // The clock only moves forward between restarts: pictures before the one showing now will
                // never be shown. When the clock has passed everything queued (the decoder fell behind, a
                // rate above 1, or nobody took pictures for a while), go straight to the frame showing now.
                const auto showing =
                    static_cast<int64_t>(std::floor(clockLocked() / frameSeconds + kTimeEpsilon));
                const int64_t target = std::min(showing, lastFrameIndex(m_duration, frameSeconds));
                if (target >= nextIndex) {
                    m_statistics.framesSkipped += static_cast<uint64_t>(target - nextIndex);
                    m_frames.clear();
                    nextIndex = target;
                    ended = false;
                }
            }
            if (ended || m_frames.size() >= queueLimit()) {
                continue;
            }
            if (nextIndex > lastFrameIndex(m_duration, frameSeconds)) {
                ended = true;
                continue;
            }
            time = MediaTime(nextIndex * item->frameDuration.value, item->frameDuration.timescale);
        }

        PlayerFrame frame = maker->make(time, interrupted);

        std::vector<SeekRequest> finished;
        {
            std::lock_guard guard(m_lock);
            if (m_videoGeneration != videoGeneration || m_itemGeneration != itemGeneration) {
                continue; // a seek or a new item came meanwhile: this picture is not wanted
            }
            m_frames.push_back(std::move(frame));
            ++m_statistics.framesDecoded;
            ++nextIndex;
            if (first) {
                first = false;
                if (m_videoPending) {
                    m_videoPending = false;
                    finished = std::move(m_pendingSeeks);
                    m_pendingSeeks.clear();
                }
            }
        }
        m_audioWake.notify_all();
        finishSeeks(finished, true);
    }
}

void MediaPlayer::audioLoop() {
    nameThread("qv-play-audio");
    uint64_t itemGeneration = std::numeric_limits<uint64_t>::max();
    uint64_t audioGeneration = std::numeric_limits<uint64_t>::max();
    std::unique_ptr<SoundMaker> sound;
    bool outputPaused = true;
    m_output->setPaused(true);
    std::vector<float> chunk(kAudioChunkFrames * AudioOutput::kChannels);
    for (;;) {
        std::shared_ptr<const PlayerItem> newItem;
        bool itemChanged = false;
        std::optional<std::pair<double, double>> newRun; // anchor, rate
        bool wantPaused = true;
        {
            std::unique_lock guard(m_lock);
            m_audioWake.wait_for(guard, kAudioPoll, [&] {
                return m_stopping || m_itemGeneration != itemGeneration ||
                       m_audioGeneration != audioGeneration;
            });
            if (m_stopping) {
                return;
            }
            if (m_itemGeneration != itemGeneration) {
                itemGeneration = m_itemGeneration;
                newItem = m_item;
                itemChanged = true;
            }
            if (m_audioGeneration != audioGeneration) {
                audioGeneration = m_audioGeneration;
                newRun = std::make_pair(m_anchor, m_runRate);
            }
            wantPaused = !m_item || m_rate <= 0 || m_videoPending || m_atEnd;
        }
        if (itemChanged) {
            sound.reset();
            sound = std::make_unique<SoundMaker>(newItem);
        }
        if (newRun) {
            m_output->setPaused(true);
            outputPaused = true;
            m_output->flush();
            sound->start(newRun->first, newRun->second);
            std::lock_guard guard(m_lock);
            if (m_audioGeneration != audioGeneration) {
                continue; // asked for yet another run meanwhile
            }
            m_appliedAudioGeneration = audioGeneration;
            m_appliedAnchor = newRun->first;
            m_appliedRate = newRun->second;
        }
        if (!sound) {
            continue;
        }
        // Keep the output's buffer full, also while paused, so playing starts without a gap.
        for (;;) {
            const size_t writable = std::min(m_output->writableFrames(), kAudioChunkFrames);
            if (writable < kAudioMinimumWrite) {
                break;
            }
            sound->make(chunk.data(), writable);
            m_output->write(chunk.data(), writable);
        }
        if (wantPaused != outputPaused) {
            m_output->setPaused(wantPaused);
            outputPaused = wantPaused;
        }
        if (outputPaused) {
            continue;
        }
        std::function<void()> endHandler;
        {
            std::lock_guard guard(m_lock);
            if (m_appliedAudioGeneration == m_audioGeneration && m_rate > 0 && !m_atEnd && m_item &&
                clockLocked() >= m_duration - kTimeEpsilon) {
                m_atEnd = true;
                m_rate = 0;
                if (m_endHandler) {
                    endHandler = [handler = m_endHandler, item = m_item] { handler(item); };
                } else {
                    endHandler = [] {};
                }
            }
        }
        if (endHandler) {
            m_output->setPaused(true);
            outputPaused = true;
            post(std::move(endHandler));
        }
    }
}

} // namespace qv
