#pragma once

#include "export/BuiltSessionAsset.h"
#include "media/AudioMix.h"
#include "media/EditedComposition.h"
#include "platform/MediaTime.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace qv {

// What a `MediaPlayer` plays: a composition with its audio mix, and either a video composition whose
// frames the CPU compositor draws, or one video track shown as it is. Immutable once made; players share
// it between their threads.
struct PlayerItem {
    EditedComposition composition;
    std::optional<AudioMix> audioMix;
    std::optional<SessionVideoComposition> videoComposition; // none: `videoTrack` is shown as decoded
    int videoTrack = 0;                                      // 0: no picture
    MediaTime frameDuration{1, 30};                          // the grid pictures are shown on

    double durationSeconds() const { return composition.duration().seconds(); }

    // The whole recording with its audio, nothing drawn (the composer's plain preview item).
    static std::shared_ptr<const PlayerItem> plain(PreviewPlayerItem item);
    // An edited clip drawn by the CPU compositor.
    static std::shared_ptr<const PlayerItem> composed(const BuiltSessionAsset& asset);
    // The first video track of a movie file from its start, without sound (the camera recording); none
    // when the file cannot be read or has no video.
    static std::shared_ptr<const PlayerItem> videoFile(const std::filesystem::path& path);
};

} // namespace qv
