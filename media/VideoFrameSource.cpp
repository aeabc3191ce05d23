#include "media/VideoFrameSource.h"

#include "media/MediaError.h"

namespace qv {

VideoFrameSource::VideoFrameSource(const EditedComposition& composition, int trackID,
                                   DecoderThreads decoderThreads) {
    const CompositionTrack* track = composition.track(trackID);
    if (!track || track->kind != MediaKind::video) {
        throw MediaError("The composition has no video track " + std::to_string(trackID) + ".");
    }
    m_track = *track;
    m_decoder =
        std::make_unique<VideoTrackDecoder>(m_track.sourcePath, m_track.source.streamIndex, decoderThreads);
}

std::optional<double> VideoFrameSource::sourceSeconds(MediaTime t) const {
    const auto index = m_track.segmentIndex(t);
    if (!index) {
        return std::nullopt;
    }
    const CompositionSegment& segment = m_track.segments[*index];
    if (t < segment.compositionStart) {
        return segment.sourceStart.seconds();
    }
    if (t >= segment.compositionEnd()) {
        // Past the end: the last picture of the segment, just before its source end.
        const double end = (segment.sourceStart + segment.sourceDuration).seconds();
        return std::max(segment.sourceStart.seconds(), end - 1e-3);
    }
    return segment.sourceSeconds(t);
}

std::optional<VideoFrame> VideoFrameSource::frame(MediaTime t,
                                                  const VideoTrackDecoder::Interrupted& interrupted) {
    const auto source = sourceSeconds(t);
    if (!source) {
        return std::nullopt;
    }
    auto decoded = m_decoder->frameAt(*source, interrupted);
    if (!decoded) {
        return std::nullopt;
    }
    return VideoFrame{decoded->pixels, decoded->sourceSeconds, t};
}

} // namespace qv
