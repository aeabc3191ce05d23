#pragma once

#include "export/ExportProgress.h"
#include "platform/PixelBuffer.h"
#include "player/PlayerItem.h"
#include "pulse/AudioOutput.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv {

class SerialQueue;

// One picture of the item at an item time, shared (never copied) with whoever shows it.
struct PlayerFrame {
    double itemTime = 0;      // the time on the item's frame grid this picture belongs to
    double sourceSeconds = 0; // presentation time of the decoded source frame
    PixelBufferRef pixels;    // BGRA; composed frames are premultiplied
};

// Plays a `PlayerItem`: the audio mix goes out through an `AudioOutput` and the player's time is that
// output's clock (what the listener hears); pictures are decoded (and composed) ahead on a thread of their
// own into a short queue and taken by item time with `frameAt`. An item without sound plays silence, so
// there is always a clock.
//
// Rate: 0 is paused; any other positive rate plays that many item seconds per second, the sound sped up
// or slowed down with its pitch kept. Seeks are exact (the picture shown is the frame at the time asked
// for); a seek completes with `true` once the picture and the sound stand at the new time, or with `false`
// when a later seek or item replaced it first; the newest seek wins at once (the decoding for an older one
// stops between two frames). While a seek runs the player does not move. At the end of the item the player
// stops (rate 0) on its last picture and reports the end once. Each video track keeps its recently decoded
// frames (a bounded amount), so scrubbing back and forth near the playhead decodes nothing again.
//
// Threads: every public operation may be called from any thread. Two threads of its own: "qv-play-video"
// decodes and composes ahead while playing (at most kQueuedFrames pictures; paused, only the picture at
// the playhead), "qv-play-audio" mixes and feeds the output.
// Seek completions and the end handler run through the `events` poster (the GUI thread's, for the editor;
// without one, on a serial queue of the player's), never while a player lock is held. Destruction stops
// both threads and drops pending completions unrun.
class MediaPlayer {
public:
    static constexpr size_t kQueuedFrames = 6;
    using SeekCompletion = std::function<void(bool finished)>;

    explicit MediaPlayer(std::unique_ptr<AudioOutput> output, MainThreadPoster events = {});
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Installs an item (none empties the player) at time 0, paused state unchanged; a pending seek is
    // interrupted.
    void replaceCurrentItem(std::shared_ptr<const PlayerItem> item);
    std::shared_ptr<const PlayerItem> currentItem() const;
    // The item's length in seconds; 0 without an item.
    double itemDuration() const;

    double rate() const;
    void setRate(double rate);
    void play() { setRate(1.0); }
    void pause() { setRate(0.0); }

    // The item time heard now, in [0, duration]; the target while a seek runs.
    double currentTime() const;
    // Moves to `seconds` (clamped to the item). `completion` runs once through the events poster.
    void seek(double seconds, SeekCompletion completion = {});
    // Runs through the events poster, with the item that ended, each time playback reaches its end.
    void setEndHandler(std::function<void(const std::shared_ptr<const PlayerItem>& endedItem)> handler);

    // The latest decoded picture at or before `itemTime` (earlier queued pictures are dropped); none when
    // no picture for that time is ready yet.
    std::optional<PlayerFrame> frameAt(double itemTime);

    struct Statistics {
        uint64_t framesDecoded = 0; // pictures put in the queue
        uint64_t framesSkipped = 0; // grid frames left out because playback had passed them
    };
    Statistics statistics() const;

private:
    struct SeekRequest {
        uint64_t id = 0;
        SeekCompletion completion;
    };

    void videoLoop();
    void audioLoop();
    void post(std::function<void()> task);
    void finishSeeks(std::vector<SeekRequest>& seeks, bool finished);
    double clockLocked() const;

    std::unique_ptr<AudioOutput> m_output;
    MainThreadPoster m_events;
    std::unique_ptr<SerialQueue> m_ownEvents;

    mutable std::mutex m_lock;
    std::condition_variable m_videoWake;
    std::condition_variable m_audioWake;
    bool m_stopping = false;
    std::shared_ptr<const PlayerItem> m_item;
    double m_duration = 0;
    double m_rate = 0;
    double m_runRate = 1; // the rate the sound is prepared for (the last positive rate asked for)
    bool m_atEnd = false;
    std::function<void(const std::shared_ptr<const PlayerItem>&)> m_endHandler;

    // Position requests: every seek, item change and rate change starts a new audio run at `m_anchor`;
    // seeks and item changes also restart the pictures there.
    uint64_t m_itemGeneration = 0;
    uint64_t m_videoGeneration = 0;
    // Counts video restarts and the stop (changed under the lock, read without it): the video thread gives
    // up the picture it is making as soon as it moves.
    std::atomic<uint64_t> m_videoRestarts = 0;
    uint64_t m_audioGeneration = 0;
    double m_anchor = 0;
    // What the audio thread has applied: the run that the output's clock counts.
    uint64_t m_appliedAudioGeneration = 0;
    double m_appliedAnchor = 0;
    double m_appliedRate = 1;
    // The first picture of the latest video restart is not queued yet.
    bool m_videoPending = false;
    std::vector<SeekRequest> m_pendingSeeks;
    uint64_t m_nextSeekId = 1;

    std::deque<PlayerFrame> m_frames;
    Statistics m_statistics;

    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::thread m_videoThread;
    std::thread m_audioThread;
};

} // namespace qv
