// The render signature of a share export and the session's render cache.
#include "export/ShareRenderCache.h"

#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"

#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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

bool ShareRenderCache::isUsableCachedExport(const std::filesystem::path& url,
                                            const ExportRenderSignature& signature) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(url, ec)) {
        return false;
    }
    const auto asset = MediaAsset::openIfReadable(url);
    if (!asset || !asset->firstVideoTrack()) {
        return false;
    }
    // The container's length is its longest track's: video ends within a frame of the composition, AAC
    // audio within one encoder frame (1024 samples at 48 kHz).
    const auto& d = signature.frameDuration;
    const double frame =
        d.timescale > 0 && d.value > 0 ? static_cast<double>(d.value) / d.timescale : 1.0 / 30;
    const double tolerance = frame + 1024.0 / 48000;
    return std::fabs(asset->durationSeconds() - signature.durationSeconds) <= tolerance;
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
    if (!isUsableCachedExport(url, signature)) {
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
    // The file reaches the disk before its name appears in the cache, and the rename replaces an older
    // entry in one step: a reader sees the old file or the finished new one, never a part.
    if (const int fd = ::open(exportFile.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::filesystem::is_directory(std::filesystem::symlink_status(url, ec))) {
        std::filesystem::remove_all(url, ec); // a folder in the way cannot be renamed over
    }
    std::filesystem::rename(exportFile, url, ec);
    if (ec) {
        return std::nullopt;
    }
    if (const int fd = ::open(url.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return url;
}

} // namespace qv
