#pragma once

#include "editor/PreviewTypes.h"
#include "model/FrameRate.h"
#include "model/PreviewConfiguration.h"
#include "model/QualityPreset.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

namespace qv {

// The editor's presentation settings (the look of the clip: background, padding, corners, shadow, canvas,
// the user's backgrounds, cursor and camera overlay), the export settings and the inspector's state, as
// observable fields. The editor model changes the look only through PreviewViewModel's configuration
// setter; this part only stores it and tells observers what changed. Every signal fires only when its
// field really changed. GUI thread only.
class PreviewPresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString backgroundStyle READ backgroundStyleText NOTIFY backgroundStyleChanged FINAL)
    Q_PROPERTY(double backgroundPadding READ backgroundPadding NOTIFY backgroundPaddingChanged FINAL)
    Q_PROPERTY(double screenCornerRadius READ screenCornerRadius NOTIFY screenCornerRadiusChanged FINAL)
    Q_PROPERTY(
        double backgroundShadowDepth READ backgroundShadowDepth NOTIFY backgroundShadowDepthChanged FINAL)
    Q_PROPERTY(QString canvasAspectRatio READ canvasAspectRatioText NOTIFY canvasAspectRatioChanged FINAL)
    Q_PROPERTY(QString customBackgroundImagePath READ customBackgroundImagePathText NOTIFY
                   customBackgroundImagePathChanged FINAL)
    Q_PROPERTY(int customBackgroundCount READ customBackgroundCount NOTIFY customBackgroundsChanged FINAL)
    Q_PROPERTY(QString selectedCustomBackgroundID READ selectedCustomBackgroundIDText NOTIFY
                   selectedCustomBackgroundIDChanged FINAL)
    Q_PROPERTY(QString webcamAnchor READ webcamAnchorText NOTIFY webcamAnchorChanged FINAL)
    Q_PROPERTY(QString webcamFrameType READ webcamFrameTypeText NOTIFY webcamFrameTypeChanged FINAL)
    Q_PROPERTY(double webcamRoundness READ webcamRoundness NOTIFY webcamRoundnessChanged FINAL)
    Q_PROPERTY(double webcamSize READ webcamSize NOTIFY webcamSizeChanged FINAL)
    Q_PROPERTY(bool webcamOverlayEnabled READ webcamOverlayEnabled NOTIFY webcamOverlayEnabledChanged FINAL)
    Q_PROPERTY(QImage customBackgroundThumbnail READ customBackgroundThumbnail NOTIFY
                   customBackgroundThumbnailChanged FINAL)
    Q_PROPERTY(bool hasCameraControls READ hasCameraControls CONSTANT FINAL)
    Q_PROPERTY(
        QString selectedInspectorTab READ selectedInspectorTabText NOTIFY selectedInspectorTabChanged FINAL)
    Q_PROPERTY(bool isCursorAdvancedExpanded READ isCursorAdvancedExpanded WRITE setIsCursorAdvancedExpanded
                   NOTIFY isCursorAdvancedExpandedChanged FINAL)
    Q_PROPERTY(QString exportQuality READ exportQualityText NOTIFY exportQualityChanged FINAL)
    Q_PROPERTY(QString exportFrameRate READ exportFrameRateText NOTIFY exportFrameRateChanged FINAL)

public:
    // `preferences` (may be null) receives "exportQuality" and "exportFrameRate" when they are written.
    PreviewPresentation(const PreviewConfiguration& configuration, QImage thumbnail, bool hasCameraControls,
                        QualityPreset exportQuality, std::optional<FrameRate> exportFrameRate,
                        QSettings* preferences, QObject* parent = nullptr);

    const PreviewConfiguration& configuration() const { return m_configuration; }
    // Stores every field of `next` that differs and notifies its observers; returns whether any differed.
    bool apply(const PreviewConfiguration& next);

    BackgroundStyle backgroundStyle() const { return m_configuration.backgroundStyle; }
    double backgroundPadding() const { return m_configuration.backgroundPadding; }
    double screenCornerRadius() const { return m_configuration.screenCornerRadius; }
    double backgroundShadowDepth() const { return m_configuration.backgroundShadowDepth; }
    CanvasAspectRatio canvasAspectRatio() const { return m_configuration.canvasAspectRatio; }
    const std::optional<std::string>& customBackgroundImagePath() const {
        return m_configuration.customBackgroundImagePath;
    }
    const std::vector<CustomBackgroundItem>& customBackgrounds() const {
        return m_configuration.customBackgrounds;
    }
    int customBackgroundCount() const { return static_cast<int>(m_configuration.customBackgrounds.size()); }
    const std::optional<Uuid>& selectedCustomBackgroundID() const {
        return m_configuration.selectedCustomBackgroundID;
    }
    const CursorEditConfiguration& cursorConfiguration() const { return m_configuration.cursorConfiguration; }
    double webcamRoundness() const { return m_configuration.webcamRoundness; }
    double webcamSize() const { return m_configuration.webcamSize; }
    bool webcamOverlayEnabled() const { return m_configuration.webcamOverlayEnabled; }
    const QImage& customBackgroundThumbnail() const { return m_customBackgroundThumbnail; }
    void setCustomBackgroundThumbnail(const QImage& thumbnail);
    bool hasCameraControls() const { return m_hasCameraControls; }
    // The selected user background: only while the style is "Custom" and an item has the selected id.
    std::optional<CustomBackgroundItem> selectedCustomBackgroundItem() const;

    PreviewInspectorTab selectedInspectorTab() const { return m_selectedInspectorTab; }
    bool selectInspectorTab(PreviewInspectorTab tab);
    bool isCursorAdvancedExpanded() const { return m_isCursorAdvancedExpanded; }
    void setIsCursorAdvancedExpanded(bool expanded);

    QualityPreset exportQuality() const { return m_exportQuality; }
    std::optional<FrameRate> exportFrameRate() const { return m_exportFrameRate; }
    // Both store their preference on every write, also an unchanged one; observers hear only changes.
    void setExportQuality(QualityPreset quality);
    void setExportFrameRate(std::optional<FrameRate> rate);

    QString backgroundStyleText() const;
    QString canvasAspectRatioText() const;
    QString customBackgroundImagePathText() const;
    QString selectedCustomBackgroundIDText() const;
    QString webcamAnchorText() const;
    QString webcamFrameTypeText() const;
    QString selectedInspectorTabText() const;
    QString exportQualityText() const;
    QString exportFrameRateText() const; // "" for the recording's own rate

signals:
    void backgroundStyleChanged();
    void backgroundPaddingChanged();
    void screenCornerRadiusChanged();
    void backgroundShadowDepthChanged();
    void canvasAspectRatioChanged();
    void customBackgroundImagePathChanged();
    void customBackgroundsChanged();
    void selectedCustomBackgroundIDChanged();
    void cursorConfigurationChanged();
    void webcamAnchorChanged();
    void webcamFrameTypeChanged();
    void webcamRoundnessChanged();
    void webcamSizeChanged();
    void webcamOverlayEnabledChanged();
    void customBackgroundThumbnailChanged();
    void selectedInspectorTabChanged();
    void isCursorAdvancedExpandedChanged();
    void exportQualityChanged();
    void exportFrameRateChanged();

private:
    PreviewConfiguration m_configuration;
    QImage m_customBackgroundThumbnail;
    bool m_hasCameraControls = false;
    PreviewInspectorTab m_selectedInspectorTab = PreviewInspectorTab::background;
    bool m_isCursorAdvancedExpanded = false;
    QualityPreset m_exportQuality = QualityPreset::auto_;
    std::optional<FrameRate> m_exportFrameRate;
    QSettings* m_preferences = nullptr;
};

} // namespace qv
