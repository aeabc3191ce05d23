#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/ExportProgress.h"
#include "export/ExportRenderSignature.h"
#include "export/MovieExportSession.h"
#include "media/AudioMix.h"
#include "media/EditedComposition.h"
#include "media/MediaAsset.h"
#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/QualityPreset.h"
#include "model/ShareableExportResult.h"
#include "model/WebcamOverlayLayout.h"
#include "platform/MediaTime.h"
#include "scene/ZoomTimeline.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The one place that reads a finished session folder back: the readers of the stored edit, frame rate,
// capture size, webcam overlay and optional media, and the builders of the edited composition.
//
// The composer holds only the session folder and the display recording's path, both fixed at
// construction, and keeps no other state: every operation reads what it needs afresh (so "metadata.json"
// is read by each reader that needs it) and every build makes new objects. Readers never fail: a missing
// or unreadable file, a value of the wrong kind or a missing key gives the reader's fixed default. All
// operations run synchronously on the caller's thread, block it for their file reads and take no lock;
// any thread may call them, also at the same time.
class SessionAssetComposer {
public:
    explicit SessionAssetComposer(std::filesystem::path sessionDirectory, MainThreadPoster mainThread = {});

    const std::filesystem::path& sessionDirectory() const { return m_sessionDirectory; }
    // The display recording, "display.mov" in the session folder.
    const std::filesystem::path& finalVideoURL() const { return m_finalVideoURL; }
    const MainThreadPoster& mainThread() const { return m_mainThread; }

    // --- readers of the session folder ---

    // The stored "timelineEdit" for a recording of `sourceDuration` seconds: normalised, else the whole
    // recording (identity edit), else none (a recording of 1e-6 s or less).
    std::optional<ClipTimelineEdit> loadTimelineEdit(double sourceDuration) const;
    // With a given edit: that edit normalised (none when nothing is left of it). Without one: as
    // loadTimelineEdit.
    std::optional<ClipTimelineEdit> loadNormalizedTimelineEdit(const std::optional<ClipTimelineEdit>& edit,
                                                               double sourceDuration) const;
    // Seconds per frame of the recording ("fps" of "metadata.json", else the video's nominal rate);
    // 1/30 when neither is usable.
    double sourceVideoInfo() const;
    // The recording's frame duration: 1/fps from "metadata.json" when its "fps" is a number whose
    // integral part is above 0, else 1/round(nominal rate of `track`), else 1/30.
    MediaTime loadFrameRate(const std::optional<MediaTrackInfo>& track) const;
    // "width" and "height" of "metadata.json", each independently, as stored (zero and negative included);
    // the fallback's side for a missing or unusable key.
    Size loadCaptureSize(Size fallback) const;
    // The stored overlay layout normalised; else, when the session has "webcam.mp4", the composer's own
    // default layout; else none.
    std::optional<WebcamOverlayLayout> loadWebcamOverlayLayout() const;
    // "webcamOverlayEnabled" (a boolean, or a number where non-zero is true); true when it is missing.
    bool loadWebcamOverlayEnabled() const;
    // The layout for the editor's camera controls: the given anchor, frame type, size fraction (clamped
    // to [0.12, 0.5]) and roundness on the stored capture size (1920 × 1080 without one), mirrored as the
    // stored layout (true without one); none when there is neither a stored layout nor "webcam.mp4".
    std::optional<WebcamOverlayLayout> loadPreviewWebcamOverlay(WebcamOverlayAnchor anchor,
                                                                WebcamOverlayFrameType frameType, double size,
                                                                double roundness) const;
    // Whether the session holds "webcam.mp4", "mic.m4a" or "system-audio.m4a".
    bool hasCompanionMedia() const;
    // The automatic zoom regions of the recorded clicks; empty without a usable recording or "cursor.json".
    std::vector<ZoomRange> detectAutoZoomRanges() const;
    // The zoom camera of the session for an edit: the edit's zoom ranges; none when the user removed them
    // all; else those of "zoom.json"; else the automatic ones; none when there are no ranges or the
    // duration is not positive. The camera path is pre-computed on the background executor (the timeline
    // is held weakly there); the result does not wait for it.
    std::shared_ptr<ZoomTimeline> loadCursorInputAndZoom(const std::optional<ClipTimelineEdit>& edit,
                                                         double duration) const;

    // "cursor.json" decoded in file order; none when it cannot be read or decoded. A recording that was
    // killed has no "cursor.json": its samples are rebuilt from the journal "cursor.jsonl" (every whole,
    // decodable line).
    std::optional<std::vector<RecordedCursorSample>> readCursorSamples() const;
    // The parsed "input.json", or an empty array when it cannot be read or parsed; without "input.json",
    // the entries of the journal "input.jsonl" when there is one.
    Json readInput() const;

    // What a recording that did not stop cleanly left missing, and what stands in for it, one sentence
    // each (empty for a complete session folder, and for a folder without "display.mov", which does not
    // build at all). Tools print these; the editor shows them.
    std::vector<std::string> incompleteRecordingNotes() const;

    // --- builds ---

    // The edited clip for `timelineEdit` (none: the stored edit) under `configuration`. Throws
    // SessionAssetComposerError: missingDisplayTrack (no video in "display.mov"), exportFailed "The
    // edited timeline is empty." (no edit to apply), exportFailed "The recording's size can't be rendered."
    // (a stored size that is not a finite number from 2 to 16384). Audio never fails a build: unreadable
    // audio files are left out. Every track, the webcam's and the audio tracks included, takes the edit's
    // ranges on the display recording's duration, so all tracks share the same segment boundaries (a
    // shorter file plays silence or its last picture where it has nothing).
    BuiltSessionAsset buildAsset(const std::optional<ClipTimelineEdit>& timelineEdit,
                                 const SessionBuildConfiguration& configuration) const;
    // The whole recording with all its audio, nothing drawn; never fails (an unreadable display
    // recording gives an empty composition).
    PreviewPlayerItem makePreviewPlayerItem() const;

    // --- composition pieces ---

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

    // --- render signature and cache ---

    // The session files whose fingerprints enter the signature, in this order. "cursors.json", the
    // "cursors" folder and "zoom.json" are not among them; the journals of an interrupted recording are
    // (they stand in for "cursor.json" and "input.json").
    static constexpr std::array<const char*, 9> sourceFileNames{
        "metadata.json", "display.mov", "webcam.mp4",   "mic.m4a",    "system-audio.m4a",
        "cursor.json",   "input.json",  "cursor.jsonl", "input.jsonl"};
    // Fingerprints of the source files that exist, by name, and of the custom background image under
    // "customBackground" when a path is given and the file exists.
    std::map<std::string, ExportSourceFileFingerprint>
    sourceFilesSignature(const std::optional<std::string>& customImagePath) const;
    // The signature of a share export made with `configuration` and `timelineEdit`, for an output of
    // `renderSize`, `frameDuration` and `durationSeconds`: the settings' raw values, the webcam layout
    // (loadWebcamOverlayLayout) when the overlay is on, and the source files' fingerprints.
    ExportRenderSignature renderSignature(const SessionBuildConfiguration& configuration,
                                          const ClipTimelineEdit& timelineEdit, Size renderSize,
                                          MediaTime frameDuration, double durationSeconds) const;
    // "render-cache/share-<key>.mp4" in the session folder. Throws JsonError when the signature has no key
    // (a number that is not finite).
    std::filesystem::path renderCacheURL(const ExportRenderSignature& signature) const;
    // Whether a file exists at `url` and holds at least one video track.
    static bool isUsableCachedExport(const std::filesystem::path& url);
    // The same, and the file's duration is the signature's within one frame (plus the encoder's audio
    // frame): a file of another length is never handed out for it.
    static bool isUsableCachedExport(const std::filesystem::path& url,
                                     const ExportRenderSignature& signature);
    // Makes the thumbnail of a finished movie file; none when it cannot.
    using ThumbnailMaker = std::function<std::optional<ThumbnailResult>(const std::filesystem::path&)>;
    // The cached export for a signature, with its thumbnail made from the file by `makeThumbnail`; none
    // when the signature has no key, the file is missing or unusable (it is left in place), or no
    // thumbnail can be made. The result is not to be deleted after use.
    std::optional<ShareableExportResult> cachedShareExport(const ExportRenderSignature& signature,
                                                           const ThumbnailMaker& makeThumbnail) const;
    // Moves a finished export into the cache under its signature (replacing an earlier file of the same
    // signature) and returns its new place; none, with the file left where it was, when the signature
    // has no key or the cache cannot be written.
    std::optional<std::filesystem::path> storeShareExport(const std::filesystem::path& exportFile,
                                                          const ExportRenderSignature& signature) const;

    // --- shareable export ---

    // The movie file the editor saves or shares, with its thumbnail. The settings, `timelineEdit` (none:
    // the stored edit) and the session's files are fingerprinted into a render signature; a matching file
    // in the render cache is returned at once (progress 1.0, thumbnail made from that file). Otherwise a
    // recording that needs nothing drawn (background "None", canvas "original", no webcam, microphone or
    // system-audio file, an unedited timeline, no cursor to draw) is converted as it is (`exportAsset`),
    // and every other one is rendered frame by frame (`SessionAssetWriterExporter`, thumbnail chosen from
    // the rendered frames, else taken from the middle of the file). Either file is written to
    // "display.share.mp4" in the session folder and then moved into the render cache; when that move
    // fails, the temporary file is returned to be deleted after use.
    //
    // Blocks; call it off the GUI thread. Progress goes through the main-thread poster. Holds the
    // session's `SessionExportGuard`, so a second call for the same session on another thread fails while
    // one runs. Throws what the build, the conversion and the render throw (`SessionAssetComposerError`
    // among them), missingDisplayTrack (no video in the recording), exportFailed "The edited timeline is
    // empty." and exportFailed "Failed to generate clip thumbnail.". A failed call leaves no temporary
    // file; the cache is changed only by a successful store.
    ShareableExportResult makeShareableExport(const SessionBuildConfiguration& configuration,
                                              const std::optional<ClipTimelineEdit>& timelineEdit,
                                              const ExportProgress& progress) const;
    // A name no other export uses, beside the display recording: its name with the extension replaced by
    // "share.<16 random hex digits>.mp4". Exports in other processes never write, move or delete it.
    std::filesystem::path shareExportTemporaryURL() const;

    // --- plain conversion ---

    // Converts the movie `asset` into `outputURL` at the highest quality (tracks copied when the container
    // allows, else transcoded), for recordings that need nothing drawn over them. Any file at the output is
    // removed first. Progress goes to `progress` through the main-thread poster: at once, then about every
    // 0.1 s while the conversion runs, and 1.0 after success, which is always the last report. Blocks the
    // caller until the file is written; call it off the GUI thread. Calls for one session do not overlap:
    // a second call while one runs on another thread fails (`SessionExportGuard`).
    // Failures are `SessionAssetComposerError`: exportFailed "Failed to create export session." (source
    // unreadable), `unsupportedOutputType`, exportFailed with the conversion's error text (else "Export
    // failed."), "Export was cancelled.", "Export did not complete.".
    void exportAsset(const MediaAsset& asset, const std::filesystem::path& outputURL,
                     const ExportProgress& progress) const;
    // The container for an output file: "mp4" (any case) → MPEG-4 when supported, else
    // `unsupportedOutputType`; any other extension → QuickTime when supported, else the first supported.
    static MovieExportSession::FileType
    exportSessionFileType(const std::vector<MovieExportSession::FileType>& supported,
                          const std::filesystem::path& outputURL);

    // The parsed "metadata.json", or an empty object when it is missing, unreadable or not an object.
    Json readMetadata() const;
    // Whether the session folder holds a file of that name.
    bool hasFile(const char* name) const;

private:
    std::filesystem::path m_sessionDirectory;
    std::filesystem::path m_finalVideoURL;
    MainThreadPoster m_mainThread;
};

} // namespace qv
