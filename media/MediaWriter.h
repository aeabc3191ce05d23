#pragma once

#include "media/LiveH264Encoder.h"
#include "platform/AudioSampleBuffer.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "platform/ScreenSource.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

enum class MediaFileType {
    QuickTimeMovie, // .mov
    MPEG4,          // .mp4
    AppleM4A,       // .m4a (audio only)
};

enum class VideoCodec {
    H264,       // libx264, High profile, 4:2:0, BT.709 limited range (converted and tagged)
    ProRes4444, // prores_ks profile 4444 with alpha (yuva444p10le), BT.709; QuickTime movies only
};

struct VideoTrackSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 0; // even for H.264
    int height = 0;
    // H.264 only: the average bit rate in bits per second (0 leaves the encoder's constant quality) and
    // the longest run of frames between key frames (0 leaves the encoder's default).
    int64_t averageBitRate = 0;
    int maxKeyFrameInterval = 0;
    // The rate frames are expected at; rate control plans with it (frames may still come at any times).
    double expectedFrameRate = 30;
    // Frames arrive live and must be encoded as fast as they come: a cheaper encoder preset (H.264: one
    // that spends less per frame while it falls behind, see LiveH264Encoder).
    bool expectsMediaDataInRealTime = false;
};

struct AudioTrackSettings {
    int sampleRate = 48000;
    int channels = 2;
    int64_t bitRate = 128000;
};

// Writes one media file through libavformat/libavcodec: video tracks (H.264 or ProRes 4444) fed with BGRA
// pixel buffers, audio tracks (AAC) fed with PCM of any rate, channel count and sample format.
//
// Lifecycle, as the recorders and the exporter use it: construct (fails on a path or type that cannot
// be written) → add tracks → `startWriting()` (opens the encoders and the file) → `startSession(t)` at
// the first sample → append → `finish()` (or `cancel()`). Times given to appends are on the caller's
// clock; the file's timeline starts at the session time, and samples before it are dropped.
//
// While writing, the file is a fragmented movie: whatever the encoders have put out is pushed to the file
// at least every half second of wall time (and at once by `flushFragment()`), so a process killed mid-way
// leaves a file that plays up to its last half second. Live video encoders hold no frames back (no
// look-ahead, slice threads instead of frame threads; a live H.264 frame is encoded while the next one is
// converted, and a push first waits for it), so what is appended is in the file that soon.
// `finish()` rewrites it into a standard file with its index at the front.
//
// Thread-safety: every member may be called from any thread. Appends to different tracks run in
// parallel (they share only the muxer); appends to one track are serialised; `finish()` and `cancel()`
// wait for an append in progress and make every later append return false, so a file is never finished
// under an append. Nothing here throws across threads; appends report failure by returning false.
class MediaWriter {
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    // Throws PlatformError when the path is empty or its folder does not exist.
    MediaWriter(std::filesystem::path path, MediaFileType type);
    // An unfinished file is closed as it stands (readable up to its last fragment), not deleted.
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    MediaFileType fileType() const { return m_type; }

    // Before `startWriting()` only; return the track index. Throw PlatformError on settings the file
    // type or codec cannot take (odd H.264 sizes, ProRes outside a QuickTime movie, video in M4A …).
    int addVideoTrack(const VideoTrackSettings& settings);
    int addAudioTrack(const AudioTrackSettings& settings);

    // Opens the encoders and creates the file. Refuses (PlatformError with the reason; status Failed)
    // when a file already exists at the path, when no track was added, or when an encoder or the file
    // cannot be opened. Recordings never overwrite.
    void startWriting();

    // Sets the time that becomes 0 in the file. Once; later calls are ignored.
    void startSession(MediaTime sourceTime);
    bool isSessionStarted() const;
    // Sets the time (on the caller's clock, after the session's start) where every track of the finished
    // file ends: the last picture shows until then (pictures from then on are left out), and sound after
    // it (the encoder's padding of its last audio frame included) is cut. Before `finish()`; the latest call
    // counts. Without it each track ends with its last sample (a picture lasts one frame at the expected
    // rate).
    void endSession(MediaTime sourceTime);

    // True while the writer takes appends (writing and not finishing).
    bool isReadyForMoreMediaData() const;

    // Appends one picture at `presentationTime`. False (and nothing written) when not writing, before the
    // session, at or before the previous frame's time, or when encoding fails (status Failed). A picture
    // of another size is scaled to the track's size.
    bool appendVideo(int track, const PixelBuffer& picture, MediaTime presentationTime);
    // The same for a picture that differs from the last one appended to the track only inside
    // `changedArea` (none: anywhere): a live H.264 track converts only that part into the picture it keeps
    // for the encoder. Any other track, a scaled picture, or the first one is converted whole.
    bool appendVideo(int track, const PixelBuffer& picture, MediaTime presentationTime,
                     std::optional<PixelArea> changedArea);
    // Appends PCM at its `presentationTime`. Small jitter against the running sample count is ignored; a
    // gap beyond 20 ms is filled with silence, an overlap beyond 20 ms is cut, so sound stays in sync.
    bool appendAudio(int track, const AudioSampleBuffer& samples);

    // Flushes the encoders, completes the file and rewrites it with the index at the front (when that
    // rewrite fails the complete fragmented file stays, which every player reads). Throws PlatformError
    // when the writer is not writing or the file cannot be completed (status Failed).
    void finish();
    // Stops writing and deletes the file. No effect once finished.
    void cancel();

    // Pushes what the muxer holds to the file now (a live recording whose input went quiet). False when
    // the writer is not writing or the write fails (status Failed).
    bool flushFragment();

    // Called once, on the thread that met it, when writing fails after `startWriting()` (a full disk, an
    // I/O error, the file removed from under the writer): the short reason, e.g. "No space left on device".
    // Set before `startWriting()`. It must not call back into the writer. A write that fails has first cut
    // the file back to its last whole fragment (see `wasCutShort`).
    //
    // A write fails mid-fragment (a full disk takes part of it), and a file that ends in part of a fragment
    // makes readers give up at that fragment. So the file is closed and cut back to where its last whole
    // fragment ends: it stays a fragmented movie that plays up to there, as it is, and a full disk gets
    // that room back.
    void setFailureHandler(std::function<void(const std::string& reason)> handler);

    Status status() const { return m_status.load(); }
    // Whether a failed write cut the file back to its last whole fragment (what came after is lost).
    bool wasCutShort() const { return m_cutShort.load(); }
    // The reason of a failure; empty when none.
    std::string errorDescription() const;

    // Seconds of media written to a track so far (end of the last appended sample, session-relative).
    double writtenSeconds(int track) const;
    // How a live H.264 track's encoder spent its effort (see LiveH264Encoder); none for other tracks.
    std::optional<LiveEncoderStatistics> liveEncoderStatistics(int track) const;

private:
    struct Track;
    struct Muxer;

    bool failWith(const std::string& description, const std::string& reason = {});
    bool writePackets(Track& track);
    bool videoFrameSent(Track& track, int64_t pts);
    bool flushFragmentLocked(); // muxer lock held
    void noteWholeLengthLocked();
    void cutBackToWholeFragmentsLocked();
    bool encodeAudioFrames(Track& track, bool flush);
    void closeEverything();
    void remuxWithIndexAtFront();

    std::filesystem::path m_path;
    MediaFileType m_type;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::unique_ptr<Muxer> m_muxer;
    std::atomic<Status> m_status{Status::Unknown};
    std::atomic<bool> m_finishing{false};
    mutable std::mutex m_stateLock; // session start and error text
    MediaTime m_sessionStart;
    MediaTime m_sessionEnd;
    std::string m_error;
    std::function<void(const std::string&)> m_failureHandler;
    std::atomic<bool> m_cutShort{false};
};

} // namespace qv
