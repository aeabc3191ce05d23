// Presentation settings: the configuration setter and its change pipeline, the user's backgrounds, the
// coalesced preview refresh.

#include "editor/PreviewViewModel.h"

#include <QImageReader>
#include <QTimer>

#include <cmath>

namespace qv {

namespace {

constexpr std::size_t kMaximumCustomBackgrounds = 8;

bool allFinite(const PreviewConfiguration& c) {
    const CursorEditConfiguration& k = c.cursorConfiguration;
    for (double v :
         {c.backgroundPadding, c.screenCornerRadius, c.backgroundShadowDepth, c.webcamRoundness, c.webcamSize,
          k.size, k.spring.stiffness, k.spring.damping, k.spring.mass, k.motionBlurAmount, k.rotationAmount,
          k.cursorBaseRotation, k.clickRippleIntensity, k.hideNotMovingCursorAfterMs.value_or(0)}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    for (const CustomBackgroundItem& item : c.customBackgrounds) {
        if (const auto* gradient = std::get_if<CustomBackgroundItem::Gradient>(&item.kind);
            gradient && !std::isfinite(gradient->angleDegrees)) {
            return false;
        }
    }
    return true;
}

// The 60 × 60 picture of an image file shown beside a custom background; null when it cannot be read.
QImage backgroundThumbnail(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    // Read at the thumbnail's size from the header on: a picture too large to decode safely gets no
    // thumbnail (the background is still added), and a large one is never held whole.
    const QSize size = reader.size();
    constexpr qint64 kMaximumPixels = 400LL * 1000 * 1000;
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kMaximumPixels) {
        return {};
    }
    reader.setScaledSize(QSize(60, 60));
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image.size() == QSize(60, 60)
               ? image
               : image.scaled(60, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

bool PreviewViewModel::setPreviewConfiguration(const PreviewConfiguration& next) {
    const PreviewConfiguration old = m_presentation->configuration();
    if (next == old || !allFinite(next)) {
        return false;
    }
    m_presentation->apply(next);
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    applyPreviewConfigurationChange(old, next);
    schedulePreviewRefresh();
    return true;
}

void PreviewViewModel::applyPreviewConfigurationChange(const PreviewConfiguration& o,
                                                       const PreviewConfiguration& n) {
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
}

bool PreviewViewModel::persistCursorConfiguration() {
    return m_metadata.persistCursorConfiguration(m_presentation->cursorConfiguration());
}

void PreviewViewModel::persistWebcamOverlaySettings() {
    const PreviewConfiguration& c = m_presentation->configuration();
    const auto layout = m_composer.loadPreviewWebcamOverlay(c.webcamAnchor, c.webcamFrameType, c.webcamSize,
                                                            c.webcamRoundness);
    if (layout) {
        m_metadata.persistWebcamOverlay(*layout);
    }
}

void PreviewViewModel::schedulePreviewRefresh() {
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

std::optional<Uuid> PreviewViewModel::addCustomBackground(const CustomBackgroundItem::Kind& kind,
                                                          const Uuid& id) {
    PreviewConfiguration c = previewConfiguration();
    if (c.customBackgrounds.size() >= kMaximumCustomBackgrounds) {
        return std::nullopt;
    }
    c.customBackgrounds.push_back(CustomBackgroundItem{id, kind});
    c.selectedCustomBackgroundID = id;
    c.backgroundStyle = BackgroundStyle::custom;
    if (!setPreviewConfiguration(c.normalized())) {
        return std::nullopt;
    }
    return id;
}

bool PreviewViewModel::replaceCustomBackground(const Uuid& id, const CustomBackgroundItem::Kind& kind) {
    PreviewConfiguration c = previewConfiguration();
    for (CustomBackgroundItem& item : c.customBackgrounds) {
        if (item.id == id) {
            item.kind = kind;
            break;
        }
    }
    return setPreviewConfiguration(c.normalized());
}

bool PreviewViewModel::removeCustomBackground(const Uuid& id) {
    PreviewConfiguration c = previewConfiguration();
    const bool wasSelected = c.selectedCustomBackgroundID == id;
    std::erase_if(c.customBackgrounds, [&](const CustomBackgroundItem& item) { return item.id == id; });
    if (wasSelected) {
        c.selectedCustomBackgroundID =
            c.customBackgrounds.empty() ? std::nullopt : std::optional<Uuid>(c.customBackgrounds.front().id);
        if (!c.selectedCustomBackgroundID && c.backgroundStyle == BackgroundStyle::custom) {
            c.backgroundStyle = BackgroundStyle::none;
        }
    }
    return setPreviewConfiguration(c.normalized());
}

bool PreviewViewModel::addBackgroundImage(const std::filesystem::path& imageFile) {
    if (m_presentation->customBackgrounds().size() >= kMaximumCustomBackgrounds) {
        return false;
    }
    const std::string path = imageFile.string();
    m_presentation->setCustomBackgroundThumbnail(backgroundThumbnail(imageFile));
    PreviewConfiguration c = previewConfiguration();
    const Uuid id = Uuid::random();
    c.customBackgrounds.push_back(CustomBackgroundItem{id, CustomBackgroundItem::Image{path}});
    c.selectedCustomBackgroundID = id;
    c.backgroundStyle = BackgroundStyle::custom;
    c.customBackgroundImagePath = path;
    return setPreviewConfiguration(c.normalized());
}

} // namespace qv
