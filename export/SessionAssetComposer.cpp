#include "export/SessionAssetComposer.h"

#include <algorithm>
#include <cmath>

namespace qv {

Size SessionAssetComposer::renderSize(std::optional<QualityPreset> quality, Size canvasSize) {
    if (!quality) {
        return canvasSize;
    }
    const auto bound = maximumSize(*quality);
    if (!bound) {
        return canvasSize;
    }
    const double w = canvasSize.width;
    const double h = canvasSize.height;
    if (!(w > bound->width || h > bound->height)) {
        return canvasSize;
    }
    const double f = std::min(bound->width / w, bound->height / h);
    auto side = [f](double s) { return std::max(2.0, 2.0 * std::floor(s * f / 2.0)); };
    return {side(w), side(h)};
}

void SessionAssetComposer::insertKeptRanges(CompositionTrack& track, const std::vector<ClipEditRange>& ranges,
                                            double sourceDuration) {
    const double S = std::max(0.0, sourceDuration);
    for (const ClipEditRange& range : ranges) {
        const double s = range.startSeconds;
        const double u = range.durationSeconds;
        if (!(u > 0) || !(S > 0) || !(s + u > 0)) {
            continue;
        }
        const double end = std::min(S, s + u);
        const double begin = std::min(S, std::max(0.0, s));
        if (!(end > begin)) {
            continue;
        }
        const MediaTime start = MediaTime::fromSeconds(begin, kCompositionTimescale);
        const MediaTime duration = MediaTime::fromSeconds(end - begin, kCompositionTimescale);
        const double inserted = duration.seconds();
        const double r = range.playbackRate;
        const double q = !std::isfinite(r) ? 1.0 : (r <= 0.2 ? 0.2 : std::min(5.0, r));
        // A range cut at the end of the source lasts its inserted part at its rate.
        const double scaled = inserted < u - 0.0001 ? inserted / q : u / q;
        const MediaTime scaledTime = MediaTime::fromSeconds(scaled, kCompositionTimescale);
        if (duration.value <= 0 || scaledTime.value <= 0) {
            continue; // shorter than one tick of the grid: nothing to play
        }
        track.appendSegment(start, duration, scaledTime);
    }
}

std::optional<AudioMix> SessionAssetComposer::makeAudioMix(const EditedComposition& composition) {
    AudioMix mix;
    for (const CompositionTrack* track : composition.tracks(MediaKind::audio)) {
        mix.inputParameters.push_back({track->trackID, TimePitchAlgorithm::spectral});
    }
    if (mix.inputParameters.empty()) {
        return std::nullopt;
    }
    return mix;
}

} // namespace qv
