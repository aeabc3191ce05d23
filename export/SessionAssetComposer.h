#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/ExportProgress.h"
#include "export/ExportRenderSignature.h"
#include "export/MovieExportSession.h"
#include "export/PlainConverter.h"
#include "export/SessionAssetBuilder.h"
#include "export/SessionFolderReader.h"
#include "export/ShareRenderCache.h"
#include "export/ShareableExporter.h"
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
#include <vector>

namespace qv {

// The one place the application goes to for a finished session folder: it reads the folder back, builds
// the edited composition, exports and converts. Each concern is its own class, to which the composer
// hands the call on:
//   SessionFolderReader  the readers of the stored edit, frame rate, capture size, webcam overlay, files
//   SessionAssetBuilder  the edited composition, scene evaluator, video composition and audio mix
//   ShareRenderCache     the render signature and the session's render cache
//   ShareableExporter    the shareable export (cache, then plain conversion or frame-by-frame render)
//   PlainConverter       the conversion of a recording that needs nothing drawn
// Their headers say what each operation does. The composer and its pieces hold only the session folder,
// the display recording's path and the main-thread poster, all fixed at construction; every operation
// reads afresh and builds new objects, runs synchronously on the caller's thread and takes no lock of its
// own, so any thread may call them, also at the same time.
class SessionAssetComposer {
public:
    explicit SessionAssetComposer(std::filesystem::path sessionDirectory, MainThreadPoster mainThread = {})
        : m_reader(std::move(sessionDirectory))
        , m_builder(m_reader)
        , m_cache(m_reader)
        , m_conversion(m_reader.sessionDirectory(), mainThread)
        , m_share(m_reader, mainThread)
        , m_mainThread(std::move(mainThread)) {}

    const std::filesystem::path& sessionDirectory() const { return m_reader.sessionDirectory(); }
    const std::filesystem::path& finalVideoURL() const { return m_reader.finalVideoURL(); }
    const MainThreadPoster& mainThread() const { return m_mainThread; }

    const SessionFolderReader& reader() const { return m_reader; }
    const SessionAssetBuilder& builder() const { return m_builder; }
    const ShareRenderCache& renderCache() const { return m_cache; }

    // --- readers of the session folder (SessionFolderReader) ---

    std::optional<ClipTimelineEdit> loadTimelineEdit(double sourceDuration) const {
        return m_reader.loadTimelineEdit(sourceDuration);
    }
    std::optional<ClipTimelineEdit> loadNormalizedTimelineEdit(const std::optional<ClipTimelineEdit>& edit,
                                                               double sourceDuration) const {
        return m_reader.loadNormalizedTimelineEdit(edit, sourceDuration);
    }
    double sourceVideoInfo() const { return m_reader.sourceVideoInfo(); }
    MediaTime loadFrameRate(const std::optional<MediaTrackInfo>& track) const {
        return m_reader.loadFrameRate(track);
    }
    Size loadCaptureSize(Size fallback) const { return m_reader.loadCaptureSize(fallback); }
    std::optional<WebcamOverlayLayout> loadWebcamOverlayLayout() const {
        return m_reader.loadWebcamOverlayLayout();
    }
    bool loadWebcamOverlayEnabled() const { return m_reader.loadWebcamOverlayEnabled(); }
    std::optional<WebcamOverlayLayout> loadPreviewWebcamOverlay(WebcamOverlayAnchor anchor,
                                                                WebcamOverlayFrameType frameType, double size,
                                                                double roundness) const {
        return m_reader.loadPreviewWebcamOverlay(anchor, frameType, size, roundness);
    }
    bool hasCompanionMedia() const { return m_reader.hasCompanionMedia(); }
    std::vector<ZoomRange> detectAutoZoomRanges() const { return m_reader.detectAutoZoomRanges(); }
    std::shared_ptr<ZoomTimeline> loadCursorInputAndZoom(const std::optional<ClipTimelineEdit>& edit,
                                                         double duration) const {
        return m_reader.loadCursorInputAndZoom(edit, duration);
    }
    std::optional<std::vector<RecordedCursorSample>> readCursorSamples() const {
        return m_reader.readCursorSamples();
    }
    Json readInput() const { return m_reader.readInput(); }
    std::vector<std::string> incompleteRecordingNotes() const { return m_reader.incompleteRecordingNotes(); }
    Json readMetadata() const { return m_reader.readMetadata(); }
    bool hasFile(const char* name) const { return m_reader.hasFile(name); }

    // --- builds (SessionAssetBuilder) ---

    BuiltSessionAsset buildAsset(const std::optional<ClipTimelineEdit>& timelineEdit,
                                 const SessionBuildConfiguration& configuration) const {
        return m_builder.buildAsset(timelineEdit, configuration);
    }
    PreviewPlayerItem makePreviewPlayerItem() const { return m_builder.makePreviewPlayerItem(); }
    static Size renderSize(std::optional<QualityPreset> quality, Size canvasSize) {
        return SessionAssetBuilder::renderSize(quality, canvasSize);
    }
    static void insertKeptRanges(CompositionTrack& track, const std::vector<ClipEditRange>& ranges,
                                 double sourceDuration) {
        SessionAssetBuilder::insertKeptRanges(track, ranges, sourceDuration);
    }
    static std::optional<AudioMix> makeAudioMix(const EditedComposition& composition) {
        return SessionAssetBuilder::makeAudioMix(composition);
    }

    // --- render signature and cache (ShareRenderCache) ---

    static constexpr auto sourceFileNames = ShareRenderCache::sourceFileNames;
    using ThumbnailMaker = ShareRenderCache::ThumbnailMaker;
    std::map<std::string, ExportSourceFileFingerprint>
    sourceFilesSignature(const std::optional<std::string>& customImagePath) const {
        return m_cache.sourceFilesSignature(customImagePath);
    }
    ExportRenderSignature renderSignature(const SessionBuildConfiguration& configuration,
                                          const ClipTimelineEdit& timelineEdit, Size renderSize,
                                          MediaTime frameDuration, double durationSeconds) const {
        return m_cache.renderSignature(configuration, timelineEdit, renderSize, frameDuration,
                                       durationSeconds);
    }
    std::filesystem::path renderCacheURL(const ExportRenderSignature& signature) const {
        return m_cache.renderCacheURL(signature);
    }
    static bool isUsableCachedExport(const std::filesystem::path& url) {
        return ShareRenderCache::isUsableCachedExport(url);
    }
    static bool isUsableCachedExport(const std::filesystem::path& url,
                                     const ExportRenderSignature& signature) {
        return ShareRenderCache::isUsableCachedExport(url, signature);
    }
    std::optional<ShareableExportResult> cachedShareExport(const ExportRenderSignature& signature,
                                                           const ThumbnailMaker& makeThumbnail) const {
        return m_cache.cachedShareExport(signature, makeThumbnail);
    }
    std::optional<std::filesystem::path> storeShareExport(const std::filesystem::path& exportFile,
                                                          const ExportRenderSignature& signature) const {
        return m_cache.storeShareExport(exportFile, signature);
    }

    // --- shareable export (ShareableExporter) ---

    ShareableExportResult makeShareableExport(const SessionBuildConfiguration& configuration,
                                              const std::optional<ClipTimelineEdit>& timelineEdit,
                                              const ExportProgress& progress) const {
        return m_share.makeShareableExport(configuration, timelineEdit, progress);
    }
    std::filesystem::path shareExportTemporaryURL() const { return m_share.shareExportTemporaryURL(); }

    // --- plain conversion (PlainConverter) ---

    void exportAsset(const MediaAsset& asset, const std::filesystem::path& outputURL,
                     const ExportProgress& progress) const {
        m_conversion.exportAsset(asset, outputURL, progress);
    }
    static MovieExportSession::FileType
    exportSessionFileType(const std::vector<MovieExportSession::FileType>& supported,
                          const std::filesystem::path& outputURL) {
        return PlainConverter::exportSessionFileType(supported, outputURL);
    }

private:
    SessionFolderReader m_reader;
    SessionAssetBuilder m_builder;
    ShareRenderCache m_cache;
    PlainConverter m_conversion;
    ShareableExporter m_share;
    MainThreadPoster m_mainThread;
};

} // namespace qv
