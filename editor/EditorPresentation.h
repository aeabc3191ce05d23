#pragma once

#include "editor/EditorTypes.h"
#include "model/FrameRate.h"
#include "model/Geometry.h"
#include "model/PreviewConfiguration.h"
#include "model/QualityPreset.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <filesystem>
#include <memory>
#include <optional>

namespace qv {

class PreferenceStore;
struct EditorStartingValues;

// The camera overlay's shape as the camera tab offers it ("circle", "rounded", "pill"): the option shown
// for a frame type and roundness ("pill" for the rectangle frame, "circle" from a roundness of 0.85 up,
// else "rounded", also for a roundness that is no number), and what choosing an option writes (none for
// an unknown option).
QString shownWebcamShape(WebcamOverlayFrameType frameType, double roundness);
struct WebcamShapeChoice {
    WebcamOverlayFrameType frameType = WebcamOverlayFrameType::square;
    double roundness = 1.0;
};
std::optional<WebcamShapeChoice> webcamShapeChoice(const QString& option);

// The editor's presentation settings (the look of the clip: background, padding, corners, shadow,
// canvas, the user's backgrounds, cursor and camera overlay), the export settings and the inspector's
// state, as observable fields, and the rules that change them.
//
// Every change of the look goes through setConfiguration: a whole configuration that differs and holds
// only finite numbers is stored, its changed fields notified (once every field holds its new value), and
// the change reported through `configurationEdited` for the editor to pass on; anything else changes
// nothing and returns false. The setters of single fields copy the configuration, change the field,
// normalise the copy and hand it to setConfiguration. Fields the views choose by name (a style, a ratio,
// an anchor, a tab, an export setting) are set from their enums; the views hand over the same texts the
// properties read, and the text forms below change nothing for a text that names no case.
//
// Every signal fires only when its field really changed. GUI thread only.
class EditorPresentation : public QObject {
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
    Q_PROPERTY(
        QVariantList customBackgroundItems READ customBackgroundItems NOTIFY customBackgroundsChanged FINAL)
    Q_PROPERTY(bool canAddCustomBackground READ canAddCustomBackground NOTIFY customBackgroundsChanged FINAL)
    Q_PROPERTY(QString selectedCustomBackgroundID READ selectedCustomBackgroundIDText NOTIFY
                   selectedCustomBackgroundIDChanged FINAL)
    Q_PROPERTY(bool cursorVisible READ cursorVisible NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(bool smoothingEnabled READ smoothingEnabled NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(double cursorSize READ cursorSize NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(double springStiffness READ springStiffness NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(double springDamping READ springDamping NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(double springMass READ springMass NOTIFY cursorConfigurationChanged FINAL)
    Q_PROPERTY(QString webcamAnchor READ webcamAnchorText NOTIFY webcamAnchorChanged FINAL)
    Q_PROPERTY(QString webcamFrameType READ webcamFrameTypeText NOTIFY webcamFrameTypeChanged FINAL)
    Q_PROPERTY(double webcamRoundness READ webcamRoundness NOTIFY webcamRoundnessChanged FINAL)
    Q_PROPERTY(QString shownWebcamShape READ shownWebcamShapeText NOTIFY webcamShapeChanged FINAL)
    Q_PROPERTY(double webcamSize READ webcamSize NOTIFY webcamSizeChanged FINAL)
    Q_PROPERTY(bool webcamOverlayEnabled READ webcamOverlayEnabled NOTIFY webcamOverlayEnabledChanged FINAL)
    Q_PROPERTY(QImage customBackgroundThumbnail READ customBackgroundThumbnail NOTIFY
                   customBackgroundThumbnailChanged FINAL)
    Q_PROPERTY(bool hasCameraControls READ hasCameraControls CONSTANT FINAL)
    Q_PROPERTY(double displayShorterSide READ displayShorterSide CONSTANT FINAL)
    Q_PROPERTY(
        QString selectedInspectorTab READ selectedInspectorTabText NOTIFY selectedInspectorTabChanged FINAL)
    Q_PROPERTY(bool isCursorAdvancedExpanded READ isCursorAdvancedExpanded WRITE setIsCursorAdvancedExpanded
                   NOTIFY isCursorAdvancedExpandedChanged FINAL)
    Q_PROPERTY(QString exportQuality READ exportQualityText NOTIFY exportQualityChanged FINAL)
    Q_PROPERTY(QString exportFrameRate READ exportFrameRateText NOTIFY exportFrameRateChanged FINAL)

public:
    static constexpr std::size_t kMaximumCustomBackgrounds = 8;

    // Starts from the values' configuration, thumbnail, camera controls, export settings and display
    // size. `preferences` (may be null) receives "exportQuality" and "exportFrameRate" when they are
    // written.
    EditorPresentation(const EditorStartingValues& values, std::shared_ptr<PreferenceStore> preferences,
                       QObject* parent = nullptr);

    const PreviewConfiguration& configuration() const { return m_configuration; }
    // Applies a whole (normalised) configuration. Unchanged, or holding a number that is not finite:
    // nothing happens and false is returned.
    bool setConfiguration(const PreviewConfiguration& next);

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
    // One map per user background, in order: {id, kind ("image", "solid", "gradient"), path, hex, hex0,
    // hex1, angle}.
    QVariantList customBackgroundItems() const;
    bool canAddCustomBackground() const { return customBackgrounds().size() < kMaximumCustomBackgrounds; }
    const std::optional<Uuid>& selectedCustomBackgroundID() const {
        return m_configuration.selectedCustomBackgroundID;
    }
    const CursorEditConfiguration& cursorConfiguration() const { return m_configuration.cursorConfiguration; }
    bool cursorVisible() const { return cursorConfiguration().isVisible; }
    bool smoothingEnabled() const { return cursorConfiguration().smoothingEnabled; }
    double cursorSize() const { return cursorConfiguration().size; }
    double springStiffness() const { return cursorConfiguration().spring.stiffness; }
    double springDamping() const { return cursorConfiguration().spring.damping; }
    double springMass() const { return cursorConfiguration().spring.mass; }
    double webcamRoundness() const { return m_configuration.webcamRoundness; }
    double webcamSize() const { return m_configuration.webcamSize; }
    bool webcamOverlayEnabled() const { return m_configuration.webcamOverlayEnabled; }
    const QImage& customBackgroundThumbnail() const { return m_customBackgroundThumbnail; }
    void setCustomBackgroundThumbnail(const QImage& thumbnail);
    bool hasCameraControls() const { return m_hasCameraControls; }
    // max(1, the shorter side of the display video in pixels).
    double displayShorterSide() const;
    // The selected user background: only while the style is "Custom" and an item has the selected id.
    std::optional<CustomBackgroundItem> selectedCustomBackgroundItem() const;
    // The screen's content inside the canvas in unit coordinates of the display video: the recording
    // fitted into the background's padding (at most 0.2), the whole frame without a background.
    Rect screenContentRect() const;

    // --- background ---
    bool setBackgroundStyle(BackgroundStyle style);
    Q_INVOKABLE bool setBackgroundStyle(const QString& style);
    // Selects a user background (its image becomes the image path) and the "Custom" style.
    bool selectCustomBackground(const Uuid& id);
    Q_INVOKABLE bool selectCustomBackground(const QString& id);
    // Adds a user background (at most 8) and selects it; none when refused.
    std::optional<Uuid> addCustomBackground(const CustomBackgroundItem::Kind& kind, const Uuid& id);
    // The same for a colour or a gradient; its id, or "" when refused.
    Q_INVOKABLE QString addSolidBackground(const QString& hex);
    Q_INVOKABLE QString addGradientBackground(const QString& hex0, const QString& hex1, double angleDegrees);
    bool replaceCustomBackground(const Uuid& id, const CustomBackgroundItem::Kind& kind);
    Q_INVOKABLE bool replaceWithSolid(const QString& id, const QString& hex);
    Q_INVOKABLE bool replaceWithGradient(const QString& id, const QString& hex0, const QString& hex1,
                                         double angleDegrees);
    // Removes a user background; a removed selection passes to the first one left, or with none left
    // the "Custom" style becomes "None".
    bool removeCustomBackground(const Uuid& id);
    Q_INVOKABLE bool removeCustomBackground(const QString& id);
    // Adds an image file as a user background and selects it (the picker's result; refused when eight
    // exist).
    bool addBackgroundImage(const std::filesystem::path& imageFile);
    Q_INVOKABLE bool addBackgroundImage(const QUrl& file);

    // --- layout ---
    bool setCanvasAspectRatio(CanvasAspectRatio ratio);
    Q_INVOKABLE bool setCanvasAspectRatio(const QString& ratio);
    Q_INVOKABLE bool setBackgroundPadding(double fraction);
    Q_INVOKABLE bool setScreenCornerRadius(double fraction);
    Q_INVOKABLE bool setBackgroundShadowDepth(double fraction);

    // --- cursor ---
    Q_INVOKABLE bool setCursorVisible(bool visible);
    Q_INVOKABLE bool setSmoothingEnabled(bool enabled);
    Q_INVOKABLE bool setCursorSize(double size);
    Q_INVOKABLE bool setSpringStiffness(double value);
    Q_INVOKABLE bool setSpringDamping(double value);
    Q_INVOKABLE bool setSpringMass(double value);

    // --- camera ---
    Q_INVOKABLE bool setWebcamOverlayEnabled(bool enabled);
    bool setWebcamShape(WebcamShapeChoice shape);
    Q_INVOKABLE bool setWebcamShape(const QString& option);
    Q_INVOKABLE bool setWebcamRoundness(double roundness);
    Q_INVOKABLE bool setWebcamSize(double size);
    bool setWebcamAnchor(WebcamOverlayAnchor anchor);
    Q_INVOKABLE bool setWebcamAnchor(const QString& anchor);

    // --- inspector ---
    EditorInspectorTab selectedInspectorTab() const { return m_selectedInspectorTab; }
    bool selectInspectorTab(EditorInspectorTab tab);
    Q_INVOKABLE bool selectInspectorTab(const QString& tab);
    bool isCursorAdvancedExpanded() const { return m_isCursorAdvancedExpanded; }
    void setIsCursorAdvancedExpanded(bool expanded);

    // --- export settings ---
    QualityPreset exportQuality() const { return m_exportQuality; }
    std::optional<FrameRate> exportFrameRate() const { return m_exportFrameRate; }
    // Both store their preference on every write, also an unchanged one; observers hear only changes.
    void setExportQuality(QualityPreset quality);
    Q_INVOKABLE void setExportQuality(const QString& quality);
    // None: the recording's own rate.
    void setExportFrameRate(std::optional<FrameRate> rate);
    // "Source" (or empty) for the recording's own rate, else "30 fps" or "60 fps".
    Q_INVOKABLE void setExportFrameRate(const QString& rate);

    QString backgroundStyleText() const;
    QString canvasAspectRatioText() const;
    QString customBackgroundImagePathText() const;
    QString selectedCustomBackgroundIDText() const;
    QString webcamAnchorText() const;
    QString webcamFrameTypeText() const;
    QString shownWebcamShapeText() const;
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
    void webcamShapeChanged();
    void webcamSizeChanged();
    void webcamOverlayEnabledChanged();
    void customBackgroundThumbnailChanged();
    void selectedInspectorTabChanged();
    void isCursorAdvancedExpandedChanged();
    void exportQualityChanged();
    void exportFrameRateChanged();
    // setConfiguration stored a changed configuration (after the field signals).
    void configurationEdited(const qv::PreviewConfiguration& previous, const qv::PreviewConfiguration& next);

private:
    template <class Change> bool edit(Change&& change);

    PreviewConfiguration m_configuration;
    QImage m_customBackgroundThumbnail;
    bool m_hasCameraControls = false;
    Size m_displayVideoSize;
    EditorInspectorTab m_selectedInspectorTab = EditorInspectorTab::background;
    bool m_isCursorAdvancedExpanded = false;
    QualityPreset m_exportQuality = QualityPreset::auto_;
    std::optional<FrameRate> m_exportFrameRate;
    std::shared_ptr<PreferenceStore> m_preferences;
};

} // namespace qv
