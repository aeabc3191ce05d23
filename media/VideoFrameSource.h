#pragma once

#include "media/EditedComposition.h"
#include "media/VideoTrackDecoder.h"

#include <memory>
#include <optional>

namespace qv {

// The picture of one composition video track at a composition (edited) time.
struct VideoFrame {
    PixelBufferRef pixels;     // BGRA, the source's stored orientation (apply the track's transform)
    double sourceSeconds = 0;  // presentation time of the decoded frame in its file
    MediaTime compositionTime; // the time that was asked for
};

// Pulls the frames of one video track of an `EditedComposition` by composition time: the time is mapped
// through the track's segments to a source time, and the source frame showing at that time is decoded
// (see `VideoTrackDecoder`). Times before the start show the first segment's first picture; times at or
// after the end show the last segment's last picture. Sequential times decode forward only, so export
// and playback cost one decode per source frame; scrubbing seeks.
//
// Used by the exporter (one source per track, on its frame loop) and by the editor's player. Not
// thread-safe: one thread at a time. Construction and `frame` throw `MediaError`.
// `decoderThreads` as `VideoTrackDecoder`'s `threads`.
class VideoFrameSource {
public:
    VideoFrameSource(const EditedComposition& composition, int trackID, DecoderThreads decoderThreads = {});

    // Nothing when the track has no segments or its file no decodable frame, or when `interrupted` gave
    // the request up (see `VideoTrackDecoder`).
    std::optional<VideoFrame> frame(MediaTime compositionTime,
                                    const VideoTrackDecoder::Interrupted& interrupted = {});
    // Keeps recently decoded frames for scrubbing (see `VideoTrackDecoder::keepRecentFrames`).
    void keepRecentFrames(size_t bytes) { m_decoder->keepRecentFrames(bytes); }
    // The source time shown at a composition time, or nothing without segments.
    std::optional<double> sourceSeconds(MediaTime compositionTime) const;
    const CompositionTrack& track() const { return m_track; }

private:
    CompositionTrack m_track;
    std::unique_ptr<VideoTrackDecoder> m_decoder;
};

} // namespace qv
