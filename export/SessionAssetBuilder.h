#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/SessionFolderReader.h"
#include "media/AudioMix.h"
#include "media/EditedComposition.h"
#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/QualityPreset.h"

#include <optional>
#include <vector>

namespace qv {

// Builds the edited composition of a session: composition tracks cut to the edit, the scene evaluator,
// the static layout, the video composition and the audio mix. Every build makes new objects; any thread
// may build, also at the same time.
class SessionAssetBuilder {
public:
    explicit SessionAssetBuilder(SessionFolderReader reader)
        : m_reader(std::move(reader)) {}

    // The edited clip for `timelineEdit` (none: the stored edit) under `configuration`. Throws
    // SessionAssetComposerError: missingDisplayTrack (no video in "display.mov"), `nothingToExport` (no
    // edit to apply: "The edited timeline is empty.", or that the recording holds no pictures),
    // exportFailed "The recording's size can't be rendered." (a stored size that is not a finite number
    // from 2 to 16384). Audio never fails a build: unreadable audio files are left out. Every track, the
    // webcam's and the audio tracks included, takes the edit's ranges on the display recording's duration,
    // so all tracks share the same segment boundaries (a shorter file plays silence or its last picture
    // where it has nothing).
    BuiltSessionAsset buildAsset(const std::optional<ClipTimelineEdit>& timelineEdit,
                                 const SessionBuildConfiguration& configuration) const;
    // The whole recording with all its audio, nothing drawn; never fails (an unreadable display
    // recording gives an empty composition).
    PreviewPlayerItem makePreviewPlayerItem() const;

    // The output size for a canvas under an export quality: unchanged without a bound (none or auto_)
    // or within it; else scaled into the bound by one factor, each side max(2, 2·floor(side·f/2)).
    static Size renderSize(std::optional<QualityPreset> quality, Size canvasSize);
    // Appends the kept ranges of an edit to a composition track taken from a source of `sourceDuration`
    // seconds: each range cut to the source, placed after the previous one and stretched to its length
    // divided by its rate (1/600 s grid). Ranges that lie outside the source, or last nothing, are skipped.
    static void insertKeptRanges(CompositionTrack& track, const std::vector<ClipEditRange>& ranges,
                                 double sourceDuration);
    // The mix of every audio track of the composition, pitch kept, at recorded level; none when the
    // composition has no audio track.
    static std::optional<AudioMix> makeAudioMix(const EditedComposition& composition);

private:
    SessionFolderReader m_reader;
};

} // namespace qv
