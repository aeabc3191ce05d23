#include "player/PlayerItem.h"

#include "export/SessionAssetComposer.h"

#include <cmath>

namespace qv {

namespace {

// One frame of the track's nominal rate on the composition grid; 1/30 s when the file does not say.
MediaTime frameDurationOf(const CompositionTrack& track) {
    const double rate = track.source.nominalFrameRate;
    if (std::isfinite(rate) && rate >= 1 && rate <= 240) {
        return MediaTime(std::max<int64_t>(1, std::llround(kCompositionTimescale / std::round(rate))),
                         kCompositionTimescale);
    }
    return MediaTime(kCompositionTimescale / 30, kCompositionTimescale);
}

} // namespace

std::shared_ptr<const PlayerItem> PlayerItem::plain(PreviewPlayerItem source) {
    auto item = std::make_shared<PlayerItem>();
    item->composition = std::move(source.composition);
    item->audioMix = std::move(source.audioMix);
    if (const auto video = item->composition.tracks(MediaKind::video); !video.empty()) {
        item->videoTrack = video.front()->trackID;
        item->frameDuration = frameDurationOf(*video.front());
    }
    return item;
}

std::shared_ptr<const PlayerItem> PlayerItem::composed(const BuiltSessionAsset& asset) {
    auto item = std::make_shared<PlayerItem>();
    item->composition = asset.composition;
    item->audioMix = asset.audioMix;
    item->videoComposition = asset.videoComposition;
    item->videoTrack = asset.displayTrack;
    if (asset.frameDuration.isValid() && asset.frameDuration.value > 0) {
        item->frameDuration = asset.frameDuration;
    } else if (const auto* track = item->composition.track(asset.displayTrack)) {
        item->frameDuration = frameDurationOf(*track);
    }
    return item;
}

std::shared_ptr<const PlayerItem> PlayerItem::videoFile(const std::filesystem::path& path) {
    const auto asset = MediaAsset::openIfReadable(path);
    if (!asset) {
        return nullptr;
    }
    const auto video = asset->firstVideoTrack();
    if (!video) {
        return nullptr;
    }
    auto item = std::make_shared<PlayerItem>();
    const double duration = std::max(0.0, asset->durationSeconds());
    CompositionTrack& track = item->composition.addTrack(path, *video);
    SessionAssetComposer::insertKeptRanges(track, {{0, duration, 1}}, duration);
    item->videoTrack = track.trackID;
    item->frameDuration = frameDurationOf(track);
    return item;
}

} // namespace qv
