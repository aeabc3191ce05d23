// The shareable export: the render cache first, then the plain conversion or the frame-by-frame render.
#include "export/ShareableExporter.h"

#include "export/ClipThumbnail.h"
#include "export/SessionAssetComposerError.h"
#include "export/SessionAssetWriterExporter.h"
#include "export/SessionExportGuard.h"
#include "export/ThumbnailGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace qv {

namespace {

// The size a track shows: its stored rectangle through its matrix (a recording stored rotated reports
// its upright size).
Size uprightSize(const MediaTrackInfo& track) {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    const double w = track.width;
    const double h = track.height;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        double tx = 0, ty = 0;
        track.preferredTransform.apply(x, y, tx, ty);
        minX = std::min(minX, tx);
        minY = std::min(minY, ty);
        maxX = std::max(maxX, tx);
        maxY = std::max(maxY, ty);
    }
    return {std::fabs(maxX - minX), std::fabs(maxY - minY)};
}

} // namespace

std::filesystem::path ShareableExporter::shareExportTemporaryURL() const {
    static thread_local std::mt19937_64 random{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                               std::random_device{}()};
    for (;;) {
        char unique[17];
        std::snprintf(unique, sizeof unique, "%016llx", static_cast<unsigned long long>(random()));
        std::filesystem::path url = m_reader.finalVideoURL();
        url.replace_extension(std::string("share.") + unique + ".mp4");
        std::error_code ec;
        if (!std::filesystem::exists(url, ec)) {
            return url;
        }
    }
}

ShareableExportResult
ShareableExporter::makeShareableExport(const SessionBuildConfiguration& configuration,
                                       const std::optional<ClipTimelineEdit>& timelineEdit,
                                       const ExportProgress& progress) const {
    const SessionExportGuard guard(m_reader.sessionDirectory());
    const std::filesystem::path temporaryURL = shareExportTemporaryURL();
    auto reportDone = [&] {
        if (!progress) {
            return;
        }
        if (m_mainThread) {
            m_mainThread([progress] { progress(1.0); });
        } else {
            progress(1.0);
        }
    };
    // A call that fails hands nothing out, so nothing it wrote is kept: a partial file is of no use,
    // and a later export would only remove it.
    auto discardTemporary = [&] {
        std::error_code ignored;
        std::filesystem::remove(temporaryURL, ignored);
    };
    auto cachedOrNone = [&](const ExportRenderSignature& signature) {
        return m_cache.cachedShareExport(
            signature, [](const std::filesystem::path& file) { return makeClipThumbnail(file); });
    };
    // The finished file with its thumbnail, moved into the cache when it can be.
    auto storeResult = [&](std::optional<ThumbnailResult> thumbnail, const ExportRenderSignature& signature) {
        if (!thumbnail) {
            throw SessionAssetComposerError::exportFailed("Failed to generate clip thumbnail.");
        }
        if (const auto cached = m_cache.storeShareExport(temporaryURL, signature)) {
            return ShareableExportResult{*cached, std::move(*thumbnail), false};
        }
        return ShareableExportResult{temporaryURL, std::move(*thumbnail), true};
    };

    // Which way: a recording with nothing to draw over it is converted as it is.
    const auto recording = MediaAsset::openIfReadable(m_reader.finalVideoURL());
    double sourceDuration = recording ? recording->durationSeconds() : 0;
    if (!(sourceDuration > 0)) {
        sourceDuration = 0;
    }
    const auto resolved = m_reader.loadNormalizedTimelineEdit(timelineEdit, sourceDuration);
    const bool plain = configuration.backgroundStyle == BackgroundStyle::none &&
                       configuration.canvasAspectRatio == CanvasAspectRatio::original &&
                       !m_reader.hasCompanionMedia() && (!resolved || resolved->isIdentity(sourceDuration)) &&
                       (!configuration.cursorConfiguration.isVisible || !m_reader.hasFile("cursor.json"));

    if (plain) {
        const auto asset = MediaAsset::openIfReadable(m_reader.finalVideoURL());
        const auto track = asset ? asset->firstVideoTrack() : std::nullopt;
        if (!track) {
            throw SessionAssetComposerError::missingDisplayTrack();
        }
        const double d = asset->durationSeconds() > 0 ? asset->durationSeconds() : 0;
        const auto edit = m_reader.loadNormalizedTimelineEdit(timelineEdit, d);
        if (!edit) {
            throw SessionAssetComposerError::nothingToExport(d);
        }
        const ExportRenderSignature signature = m_cache.renderSignature(
            configuration, *edit, uprightSize(*track), m_reader.loadFrameRate(track), d);
        if (auto hit = cachedOrNone(signature)) {
            reportDone();
            return std::move(*hit);
        }
        try {
            m_conversion.exportAsset(*asset, temporaryURL, progress);
            return storeResult(makeClipThumbnail(temporaryURL), signature);
        } catch (...) {
            discardTemporary();
            throw;
        }
    }

    // Everything else is drawn frame by frame. The signature records the size actually encoded.
    BuiltSessionAsset built = m_builder.buildAsset(timelineEdit, configuration);
    const double duration = built.composition.duration().seconds();
    const ExportRenderSignature signature = m_cache.renderSignature(
        configuration, built.timelineEdit, SessionAssetWriterExporter::encodedSize(built.renderSize),
        built.frameDuration, duration);
    if (auto hit = cachedOrNone(signature)) {
        reportDone();
        return std::move(*hit);
    }
    try {
        ThumbnailGenerator thumbnails(built.evaluator, duration);
        SessionAssetWriterExporter exporter(std::move(built), temporaryURL, progress, &thumbnails,
                                            m_mainThread);
        exporter.run();
        auto thumbnail = thumbnails.finish(0.85);
        return storeResult(thumbnail ? std::move(thumbnail) : makeClipThumbnail(temporaryURL), signature);
    } catch (...) {
        discardTemporary();
        throw;
    }
}

} // namespace qv
