// The render signature of a share export and the session's render cache.
#include "export/ShareRenderCache.h"

#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"

#include <system_error>

namespace qv {

std::map<std::string, ExportSourceFileFingerprint>
ShareRenderCache::sourceFilesSignature(const std::optional<std::string>& customImagePath) const {
    std::map<std::string, ExportSourceFileFingerprint> files;
    for (const char* name : sourceFileNames) {
        if (auto fingerprint = ExportSourceFileFingerprint::make(m_reader.sessionDirectory() / name)) {
            files.emplace(name, std::move(*fingerprint));
        }
    }
    if (customImagePath) {
        if (auto fingerprint = ExportSourceFileFingerprint::make(*customImagePath)) {
            files.emplace("customBackground", std::move(*fingerprint));
        }
    }
    return files;
}

ExportRenderSignature ShareRenderCache::renderSignature(const SessionBuildConfiguration& configuration,
                                                        const ClipTimelineEdit& timelineEdit, Size renderSize,
                                                        MediaTime frameDuration,
                                                        double durationSeconds) const {
    ExportRenderSignature s;
    s.backgroundStyle = std::string(rawValue(configuration.backgroundStyle));
    s.backgroundPadding = configuration.backgroundPadding;
    s.screenCornerRadius = configuration.screenCornerRadius;
    s.backgroundShadowDepth = configuration.backgroundShadowDepth;
    s.canvasAspectRatio = std::string(rawValue(configuration.canvasAspectRatio));
    s.customImagePath = configuration.customImagePath;
    s.customItem = configuration.customItem;
    s.cursorConfiguration = configuration.cursorConfiguration;
    s.timelineEdit = timelineEdit;
    s.webcamOverlayEnabled = configuration.webcamOverlayEnabled;
    if (configuration.webcamOverlayEnabled) {
        s.webcamOverlay = m_reader.loadWebcamOverlayLayout();
    }
    s.exportQuality = std::string(rawValue(configuration.exportQuality.value_or(QualityPreset::auto_)));
    s.exportFrameRate =
        configuration.exportFrameRate ? std::string(rawValue(*configuration.exportFrameRate)) : "Source";
    s.renderSize = {renderSize.width, renderSize.height};
    s.frameDuration = {frameDuration.value, frameDuration.timescale};
    s.durationSeconds = durationSeconds;
    s.sourceFiles = sourceFilesSignature(configuration.customImagePath);
    return s;
}

std::filesystem::path ShareRenderCache::renderCacheURL(const ExportRenderSignature& signature) const {
    return m_reader.sessionDirectory() / "render-cache" / ("share-" + signature.cacheKey() + ".mp4");
}

bool ShareRenderCache::isUsableCachedExport(const std::filesystem::path& url) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(url, ec)) {
        return false;
    }
    const auto asset = MediaAsset::openIfReadable(url);
    return asset && asset->firstVideoTrack().has_value();
}

std::optional<ShareableExportResult>
ShareRenderCache::cachedShareExport(const ExportRenderSignature& signature,
                                    const ThumbnailMaker& makeThumbnail) const {
    std::filesystem::path url;
    try {
        url = renderCacheURL(signature);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!isUsableCachedExport(url)) {
        return std::nullopt;
    }
    auto thumbnail = makeThumbnail ? makeThumbnail(url) : std::nullopt;
    if (!thumbnail) {
        return std::nullopt;
    }
    return ShareableExportResult{url, std::move(*thumbnail), false};
}

std::optional<std::filesystem::path>
ShareRenderCache::storeShareExport(const std::filesystem::path& exportFile,
                                   const ExportRenderSignature& signature) const {
    std::filesystem::path url;
    try {
        url = renderCacheURL(signature);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::create_directories(url.parent_path(), ec);
    if (ec) {
        return std::nullopt;
    }
    std::filesystem::remove_all(url, ec); // nothing there is fine
    std::filesystem::rename(exportFile, url, ec);
    if (ec) {
        return std::nullopt;
    }
    return url;
}

} // namespace qv
