#include "media/EditedComposition.h"

#include <algorithm>

namespace qv {

namespace {
MediaTime onGrid(MediaTime t) {
    return t.isValid() ? t.convertedTo(kCompositionTimescale) : MediaTime::zero(kCompositionTimescale);
}
} // namespace

double CompositionSegment::rate() const {
    if (compositionDuration.value <= 0 || sourceDuration.value <= 0) {
        return 1.0;
    }
    return sourceDuration.seconds() / compositionDuration.seconds();
}

double CompositionSegment::sourceSeconds(MediaTime t) const {
    const double offset = (t - compositionStart).seconds();
    return sourceStart.seconds() + offset * rate();
}

MediaTime CompositionTrack::duration() const {
    return segments.empty() ? MediaTime::zero(kCompositionTimescale) : segments.back().compositionEnd();
}

std::optional<size_t> CompositionTrack::segmentIndex(MediaTime t) const {
    if (segments.empty()) {
        return std::nullopt;
    }
    size_t found = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].compositionStart <= t) {
            found = i;
        } else {
            break;
        }
    }
    return found;
}

const CompositionSegment& CompositionTrack::appendSegment(MediaTime sourceStart, MediaTime sourceDuration,
                                                          MediaTime compositionDuration) {
    CompositionSegment segment;
    segment.sourceStart = onGrid(sourceStart);
    segment.sourceDuration = onGrid(sourceDuration);
    segment.compositionStart = duration();
    segment.compositionDuration = onGrid(compositionDuration);
    segments.push_back(segment);
    return segments.back();
}

CompositionTrack& EditedComposition::addTrack(const std::filesystem::path& sourcePath,
                                              const MediaTrackInfo& source) {
    CompositionTrack track;
    track.trackID = static_cast<int>(m_tracks.size()) + 1;
    track.kind = source.kind;
    track.sourcePath = sourcePath;
    track.source = source;
    m_tracks.push_back(std::move(track));
    return m_tracks.back();
}

std::vector<const CompositionTrack*> EditedComposition::tracks(MediaKind kind) const {
    std::vector<const CompositionTrack*> out;
    for (const auto& t : m_tracks) {
        if (t.kind == kind) {
            out.push_back(&t);
        }
    }
    return out;
}

const CompositionTrack* EditedComposition::track(int trackID) const {
    for (const auto& t : m_tracks) {
        if (t.trackID == trackID) {
            return &t;
        }
    }
    return nullptr;
}

CompositionTrack* EditedComposition::track(int trackID) {
    for (auto& t : m_tracks) {
        if (t.trackID == trackID) {
            return &t;
        }
    }
    return nullptr;
}

MediaTime EditedComposition::duration() const {
    MediaTime longest = MediaTime::zero(kCompositionTimescale);
    for (const auto& t : m_tracks) {
        longest = std::max(longest, t.duration(), [](MediaTime a, MediaTime b) { return a < b; });
    }
    return longest;
}

} // namespace qv
