#include "editor/EditorStartingValues.h"

#include "export/SessionAssetComposer.h"
#include "export/SessionSceneLayout.h"
#include "media/MediaAsset.h"
#include "web/ClipShare.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kTitleLength = 200;

// Characters as the user sees them: an emoji or an accented letter is never cut in half.
QString leading(const QString& text, int count) {
    return leadingGraphemes(text, count);
}

} // namespace

QString clipSourceLabel(RecordingMode mode, const std::optional<RecordedWindowName>& window) {
    switch (mode) {
    case RecordingMode::screen:
        return QStringLiteral("Screen");
    case RecordingMode::window:
        return windowDisplayName(window);
    case RecordingMode::region:
        return QStringLiteral("Fragment");
    }
    return QStringLiteral("Screen");
}

EditorStartingValues makeEditorStartingValues(const std::filesystem::path& sessionDirectory,
                                              const EditorHandOverSettings& settings) {
    EditorStartingValues values;
    const SessionAssetComposer composer(sessionDirectory);
    values.sessionDirectory = sessionDirectory;
    values.videoURL = composer.finalVideoURL();
    values.clipSourceLabel = clipSourceLabel(settings.selectedMode, settings.selectedWindow);
    values.previewTitle =
        leading(values.clipSourceLabel.isEmpty() ? QString::fromStdString(values.videoURL.filename().string())
                                                 : values.clipSourceLabel,
                kTitleLength);

    values.displayVideoSize = {800, 450};
    if (const auto asset = MediaAsset::openIfReadable(values.videoURL)) {
        if (const auto track = asset->firstVideoTrack()) {
            const Size size = orientedVideoSize(*track);
            if (size.width > 0 && size.height > 0) {
                values.displayVideoSize = size;
            }
        }
        values.sourceDurationSeconds = asset->durationSeconds() > 0 ? asset->durationSeconds() : 0.0;
    }

    if (auto stored = composer.loadTimelineEdit(values.sourceDurationSeconds)) {
        if (stored->zoomRanges.empty() && !stored->zoomRangesAuthored) {
            stored->zoomRanges = composer.detectAutoZoomRanges();
        }
        values.timelineEdit = std::move(*stored);
    } else {
        values.timelineEdit.zoomRanges = composer.detectAutoZoomRanges();
        values.timelineEdit.motionBlur = MotionBlurConfig{};
        values.timelineEdit.motionBlur.shutter = 1.0;
        values.timelineEdit.motionBlur.samples = 16;
        values.timelineEdit.zoomRangesAuthored = false;
    }
    const double frame = composer.sourceVideoInfo();
    values.frameDurationSeconds = frame > 0 ? frame : 1.0 / 30;
    const auto segments = values.timelineEdit.segments();
    if (!segments.empty()) {
        values.selectedTimelineSegmentIndex = segments.front().index;
    }

    PreviewConfiguration& c = values.configuration;
    c.backgroundStyle = settings.backgroundStyle;
    c.canvasAspectRatio = settings.canvasAspectRatio;
    c.customBackgroundImagePath = settings.customBackgroundImagePath;
    c.customBackgrounds = settings.customBackgrounds;
    c.selectedCustomBackgroundID = settings.selectedCustomBackgroundID;
    c.cursorConfiguration = settings.cursorEditConfiguration;
    c.backgroundPadding = settings.backgroundPadding > 0 ? std::min(settings.backgroundPadding, 0.2) : 0.0;
    c.screenCornerRadius = 0.012;
    c.backgroundShadowDepth = 0.42;
    values.customBackgroundThumbnail = settings.customBackgroundThumbnail;

    if (settings.exportQualityPreference) {
        if (const auto preset =
                fromRawValue<QualityPreset>(settings.exportQualityPreference->toStdString())) {
            values.exportQuality = *preset;
        }
    }
    if (settings.exportFrameRatePreference) {
        values.exportFrameRate = fromRawValue<FrameRate>(settings.exportFrameRatePreference->toStdString());
    }

    // The camera controls apply only to a session whose overlay layout was stored with its webcam file.
    if (composer.hasFile("webcam.mp4")) {
        if (const auto stored = WebcamOverlayLayout::fromMetadata(composer.readMetadata())) {
            c.seedWebcam(stored->normalized(), composer.loadWebcamOverlayEnabled());
            values.hasCameraControls = true;
        }
    }

    values.shareBaseURL = settings.shareBaseURL;
    values.sessionStartedAt = settings.openedAt;
    return values;
}

} // namespace qv
