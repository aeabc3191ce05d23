#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/ExportRenderSignature.h"
#include "export/SessionFolderReader.h"
#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/ShareableExportResult.h"
#include "platform/MediaTime.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qv {

// The render signature of a share export (settings, edit and the session files' fingerprints) and the
// session's render cache, "render-cache/share-<key>.mp4" in the session folder.
class ShareRenderCache {
public:
    explicit ShareRenderCache(SessionFolderReader reader)
        : m_reader(std::move(reader)) {}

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

private:
    SessionFolderReader m_reader;
};

} // namespace qv
