#include "editor/PreviewPresentation.h"

#include <QSettings>

namespace qv {

namespace {

QString text(std::string_view raw) {
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Doubles differ also when either is not a number, so a NaN is always reported.
bool differs(double a, double b) {
    return !(a == b);
}

} // namespace

PreviewPresentation::PreviewPresentation(const PreviewConfiguration& configuration, QImage thumbnail,
                                         bool hasCameraControls, QualityPreset exportQuality,
                                         std::optional<FrameRate> exportFrameRate, QSettings* preferences,
                                         QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_customBackgroundThumbnail(std::move(thumbnail))
    , m_hasCameraControls(hasCameraControls)
    , m_exportQuality(exportQuality)
    , m_exportFrameRate(exportFrameRate)
    , m_preferences(preferences) {}

bool PreviewPresentation::apply(const PreviewConfiguration& n) {
    PreviewConfiguration& o = m_configuration;
    std::vector<void (PreviewPresentation::*)()> changed;
    if (o.backgroundStyle != n.backgroundStyle) {
        changed.push_back(&PreviewPresentation::backgroundStyleChanged);
    }
    if (differs(o.backgroundPadding, n.backgroundPadding)) {
        changed.push_back(&PreviewPresentation::backgroundPaddingChanged);
    }
    if (differs(o.screenCornerRadius, n.screenCornerRadius)) {
        changed.push_back(&PreviewPresentation::screenCornerRadiusChanged);
    }
    if (differs(o.backgroundShadowDepth, n.backgroundShadowDepth)) {
        changed.push_back(&PreviewPresentation::backgroundShadowDepthChanged);
    }
    if (o.canvasAspectRatio != n.canvasAspectRatio) {
        changed.push_back(&PreviewPresentation::canvasAspectRatioChanged);
    }
    if (o.customBackgroundImagePath != n.customBackgroundImagePath) {
        changed.push_back(&PreviewPresentation::customBackgroundImagePathChanged);
    }
    if (o.customBackgrounds != n.customBackgrounds) {
        changed.push_back(&PreviewPresentation::customBackgroundsChanged);
    }
    if (o.selectedCustomBackgroundID != n.selectedCustomBackgroundID) {
        changed.push_back(&PreviewPresentation::selectedCustomBackgroundIDChanged);
    }
    if (!(o.cursorConfiguration == n.cursorConfiguration)) {
        changed.push_back(&PreviewPresentation::cursorConfigurationChanged);
    }
    if (o.webcamAnchor != n.webcamAnchor) {
        changed.push_back(&PreviewPresentation::webcamAnchorChanged);
    }
    if (o.webcamFrameType != n.webcamFrameType) {
        changed.push_back(&PreviewPresentation::webcamFrameTypeChanged);
    }
    if (differs(o.webcamRoundness, n.webcamRoundness)) {
        changed.push_back(&PreviewPresentation::webcamRoundnessChanged);
    }
    if (differs(o.webcamSize, n.webcamSize)) {
        changed.push_back(&PreviewPresentation::webcamSizeChanged);
    }
    if (o.webcamOverlayEnabled != n.webcamOverlayEnabled) {
        changed.push_back(&PreviewPresentation::webcamOverlayEnabledChanged);
    }
    m_configuration = n;
    // Observers hear of the changes only once every field holds its new value, so none of them reads a
    // half-applied configuration.
    for (const auto signal : changed) {
        (this->*signal)();
    }
    return !changed.empty();
}

void PreviewPresentation::setCustomBackgroundThumbnail(const QImage& thumbnail) {
    if (m_customBackgroundThumbnail == thumbnail) {
        return;
    }
    m_customBackgroundThumbnail = thumbnail;
    emit customBackgroundThumbnailChanged();
}

std::optional<CustomBackgroundItem> PreviewPresentation::selectedCustomBackgroundItem() const {
    if (m_configuration.backgroundStyle != BackgroundStyle::custom ||
        !m_configuration.selectedCustomBackgroundID) {
        return std::nullopt;
    }
    for (const CustomBackgroundItem& item : m_configuration.customBackgrounds) {
        if (item.id == *m_configuration.selectedCustomBackgroundID) {
            return item;
        }
    }
    return std::nullopt;
}

bool PreviewPresentation::selectInspectorTab(PreviewInspectorTab tab) {
    if (m_selectedInspectorTab == tab) {
        return false;
    }
    m_selectedInspectorTab = tab;
    emit selectedInspectorTabChanged();
    return true;
}

void PreviewPresentation::setIsCursorAdvancedExpanded(bool expanded) {
    if (m_isCursorAdvancedExpanded == expanded) {
        return;
    }
    m_isCursorAdvancedExpanded = expanded;
    emit isCursorAdvancedExpandedChanged();
}

void PreviewPresentation::setExportQuality(QualityPreset quality) {
    const bool changed = m_exportQuality != quality;
    m_exportQuality = quality;
    if (m_preferences != nullptr) {
        m_preferences->setValue(QStringLiteral("exportQuality"), text(rawValue(quality)));
    }
    if (changed) {
        emit exportQualityChanged();
    }
}

void PreviewPresentation::setExportFrameRate(std::optional<FrameRate> rate) {
    const bool changed = m_exportFrameRate != rate;
    m_exportFrameRate = rate;
    if (m_preferences != nullptr) {
        if (rate) {
            m_preferences->setValue(QStringLiteral("exportFrameRate"), text(rawValue(*rate)));
        } else {
            m_preferences->remove(QStringLiteral("exportFrameRate"));
        }
    }
    if (changed) {
        emit exportFrameRateChanged();
    }
}

QString PreviewPresentation::backgroundStyleText() const {
    return text(rawValue(m_configuration.backgroundStyle));
}
QString PreviewPresentation::canvasAspectRatioText() const {
    return text(rawValue(m_configuration.canvasAspectRatio));
}
QString PreviewPresentation::customBackgroundImagePathText() const {
    return m_configuration.customBackgroundImagePath
               ? QString::fromStdString(*m_configuration.customBackgroundImagePath)
               : QString();
}
QString PreviewPresentation::selectedCustomBackgroundIDText() const {
    return m_configuration.selectedCustomBackgroundID
               ? QString::fromStdString(m_configuration.selectedCustomBackgroundID->toString())
               : QString();
}
QString PreviewPresentation::webcamAnchorText() const {
    return text(rawValue(m_configuration.webcamAnchor));
}
QString PreviewPresentation::webcamFrameTypeText() const {
    return text(rawValue(m_configuration.webcamFrameType));
}
QString PreviewPresentation::selectedInspectorTabText() const {
    return text(rawValue(m_selectedInspectorTab));
}
QString PreviewPresentation::exportQualityText() const {
    return text(rawValue(m_exportQuality));
}
QString PreviewPresentation::exportFrameRateText() const {
    return m_exportFrameRate ? text(rawValue(*m_exportFrameRate)) : QString();
}

} // namespace qv
