#pragma once

#include "media/MediaAsset.h"
#include "platform/MediaTime.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace qv {

// Every time of an edited composition lies on this grid (1/600 s: whole frames at 24, 25, 30, 50 and
// 60 fps, and exactly 80 samples at 48 kHz).
inline constexpr int32_t kCompositionTimescale = 600;

// One piece of a composition track: the source range [sourceStart, sourceStart + sourceDuration) plays
// from `compositionStart` for `compositionDuration`, faster or slower when the two durations differ.
struct CompositionSegment {
    MediaTime sourceStart;
    MediaTime sourceDuration;
    MediaTime compositionStart;
    MediaTime compositionDuration;

    MediaTime compositionEnd() const { return compositionStart + compositionDuration; }
    // Source seconds per composition second (2 plays twice as fast); 1 for an empty segment.
    double rate() const;
    // The source time shown at composition time `t` of this segment (not clamped to it).
    double sourceSeconds(MediaTime t) const;
    friend bool operator==(const CompositionSegment&, const CompositionSegment&) = default;
};

// One track of an edited composition: a source track of one media file, cut into segments that follow
// each other without gaps from composition time 0.
struct CompositionTrack {
    int trackID = 0; // 1, 2, … in the order the tracks were added
    MediaKind kind = MediaKind::video;
    std::filesystem::path sourcePath;
    MediaTrackInfo source;
    std::vector<CompositionSegment> segments;

    // The end of the last segment (zero without segments).
    MediaTime duration() const;
    // The segment that plays at composition time `t`: the last one starting at or before `t`, the first
    // one for earlier times; nothing without segments. Times at or past the end give the last segment.
    std::optional<size_t> segmentIndex(MediaTime t) const;

    // Appends the source range [sourceStart, sourceStart + sourceDuration) at the end of the track and
    // stretches it to `compositionDuration`. All three are converted to the composition grid (to nearest).
    // Returns the appended segment.
    const CompositionSegment& appendSegment(MediaTime sourceStart, MediaTime sourceDuration,
                                            MediaTime compositionDuration);
};

// An edited composition: video and audio tracks, each a list of segments of one source track. It only
// describes what plays when; `VideoFrameSource` and `AudioMixGraph` decode it. A value: copies are
// independent; any thread may read a copy nobody changes.
class EditedComposition {
public:
    // Adds an empty track for `source` (a track of the file at `sourcePath`) and returns it; the
    // reference stays valid until the next track is added.
    CompositionTrack& addTrack(const std::filesystem::path& sourcePath, const MediaTrackInfo& source);

    const std::vector<CompositionTrack>& tracks() const { return m_tracks; }
    std::vector<const CompositionTrack*> tracks(MediaKind kind) const;
    const CompositionTrack* track(int trackID) const;
    CompositionTrack* track(int trackID);
    // The end of the longest track.
    MediaTime duration() const;

private:
    std::vector<CompositionTrack> m_tracks;
};

} // namespace qv
