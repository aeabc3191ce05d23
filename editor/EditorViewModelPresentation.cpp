// What a change of the look leads to: the application's reports, the session's stored looks and the
// coalesced preview refresh.

#include "editor/EditorViewModel.h"

#include <QTimer>

namespace qv {

void EditorViewModel::presentationEdited(const PreviewConfiguration& o, const PreviewConfiguration& n) {
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    if (o.backgroundStyle != n.backgroundStyle ||
        o.customBackgroundImagePath != n.customBackgroundImagePath ||
        o.selectedCustomBackgroundID != n.selectedCustomBackgroundID ||
        o.customBackgrounds != n.customBackgrounds) {
        if (m_hooks.onBackgroundChange) {
            m_hooks.onBackgroundChange(n.backgroundStyle, n.customBackgroundImagePath,
                                       m_presentation->customBackgroundThumbnail());
        }
    }
    if (o.customBackgrounds != n.customBackgrounds ||
        o.selectedCustomBackgroundID != n.selectedCustomBackgroundID) {
        if (m_hooks.onCustomBackgroundsChange) {
            m_hooks.onCustomBackgroundsChange(n.customBackgrounds, n.selectedCustomBackgroundID);
        }
    }
    if (!(o.backgroundPadding == n.backgroundPadding) && m_hooks.onBackgroundPaddingChange) {
        m_hooks.onBackgroundPaddingChange(n.backgroundPadding);
    }
    if (o.canvasAspectRatio != n.canvasAspectRatio && m_hooks.onCanvasAspectRatioChange) {
        m_hooks.onCanvasAspectRatioChange(n.canvasAspectRatio);
    }
    if (!(o.cursorConfiguration == n.cursorConfiguration)) {
        if (m_hooks.onCursorConfigurationChange) {
            m_hooks.onCursorConfigurationChange(n.cursorConfiguration);
        }
        persistCursorConfiguration();
    }
    if ((o.webcamAnchor != n.webcamAnchor || o.webcamFrameType != n.webcamFrameType ||
         !(o.webcamRoundness == n.webcamRoundness) || !(o.webcamSize == n.webcamSize)) &&
        m_presentation->hasCameraControls()) {
        persistWebcamOverlaySettings();
    }
    if (o.webcamOverlayEnabled != n.webcamOverlayEnabled) {
        m_metadata.persistWebcamOverlayEnabled(n.webcamOverlayEnabled);
        rebuildScene();
    }
    schedulePreviewRefresh();
}

bool EditorViewModel::persistCursorConfiguration() {
    return m_metadata.persistCursorConfiguration(m_presentation->cursorConfiguration());
}

void EditorViewModel::persistWebcamOverlaySettings() {
    const PreviewConfiguration& c = m_presentation->configuration();
    const auto layout = m_composer.loadPreviewWebcamOverlay(c.webcamAnchor, c.webcamFrameType, c.webcamSize,
                                                            c.webcamRoundness);
    if (layout) {
        m_metadata.persistWebcamOverlay(*layout);
    }
}

void EditorViewModel::schedulePreviewRefresh() {
    if (m_hasScheduledPreviewRefresh) {
        return;
    }
    m_hasScheduledPreviewRefresh = true;
    // Every write made before the event loop comes back here leads to this one refresh; the model
    // being the context, a closed editor's pending refresh is dropped with it.
    QTimer::singleShot(0, this, [this] {
        m_hasScheduledPreviewRefresh = false;
        m_playback->rebuildPlaybackAsset(false);
    });
}

} // namespace qv
