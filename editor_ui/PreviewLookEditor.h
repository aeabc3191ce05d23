#pragma once

#include "editor/PreviewViewModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qv {

// What the look tabs of the inspector (background, layout, cursor, camera) read and write, over one
// editor model. Every write copies the model's configuration, changes the asked field (or fields),
// normalises the copy and hands it to the model's setter, which ignores an unchanged value; the tabs
// keep no look of their own. Also the values QML cannot reach through the model's properties (the cursor
// look, the user's backgrounds as a list, the display's shorter side) and the tabs' small rules.
// GUI thread only.
class PreviewLookEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        qv::PreviewViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(bool cursorVisible READ cursorVisible NOTIFY cursorChanged FINAL)
    Q_PROPERTY(bool smoothingEnabled READ smoothingEnabled NOTIFY cursorChanged FINAL)
    Q_PROPERTY(double cursorSize READ cursorSize NOTIFY cursorChanged FINAL)
    Q_PROPERTY(double springStiffness READ springStiffness NOTIFY cursorChanged FINAL)
    Q_PROPERTY(double springDamping READ springDamping NOTIFY cursorChanged FINAL)
    Q_PROPERTY(double springMass READ springMass NOTIFY cursorChanged FINAL)
    Q_PROPERTY(double shorterSide READ shorterSide NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(QVariantList customBackgrounds READ customBackgrounds NOTIFY customBackgroundsChanged FINAL)
    Q_PROPERTY(QString shownWebcamShape READ shownWebcamShape NOTIFY webcamShapeChanged FINAL)
    Q_PROPERTY(int writes READ writes NOTIFY writesChanged FINAL)

public:
    explicit PreviewLookEditor(QObject* parent = nullptr);

    PreviewViewModel* viewModel() const { return m_model; }
    void setViewModel(PreviewViewModel* model);

    bool cursorVisible() const;
    bool smoothingEnabled() const;
    double cursorSize() const;
    double springStiffness() const;
    double springDamping() const;
    double springMass() const;
    // max(1, the shorter side of the display video in pixels).
    double shorterSide() const;
    // One map per user background, in order: {id, kind ("image", "solid", "gradient"), path, hex, hex0,
    // hex1, angle}.
    QVariantList customBackgrounds() const;
    QString shownWebcamShape() const;
    // Writes the model accepted through this editor (a changed configuration each).
    int writes() const { return m_writes; }

    // --- background ---
    Q_INVOKABLE bool setBackgroundStyle(const QString& style);
    Q_INVOKABLE bool selectCustomBackground(const QString& id);
    Q_INVOKABLE bool removeCustomBackground(const QString& id);
    // Adds a user background and selects it; its id, or "" when refused (eight exist).
    Q_INVOKABLE QString addSolidBackground(const QString& hex);
    Q_INVOKABLE QString addGradientBackground(const QString& hex0, const QString& hex1, double angleDegrees);
    Q_INVOKABLE bool replaceWithSolid(const QString& id, const QString& hex);
    Q_INVOKABLE bool replaceWithGradient(const QString& id, const QString& hex0, const QString& hex1,
                                         double angleDegrees);
    // The file chosen in the image picker becomes a user background (refused when eight exist).
    Q_INVOKABLE bool addBackgroundImage(const QUrl& file);
    Q_INVOKABLE bool canAddCustomBackground() const;

    // --- layout ---
    Q_INVOKABLE bool setCanvasAspectRatio(const QString& ratio);
    Q_INVOKABLE bool setBackgroundPadding(double fraction);
    Q_INVOKABLE bool setScreenCornerRadius(double fraction);
    Q_INVOKABLE bool setBackgroundShadowDepth(double fraction);
    Q_INVOKABLE bool cornerPresetSelected(double preset, double current) const;

    // --- cursor ---
    Q_INVOKABLE bool setCursorVisible(bool visible);
    Q_INVOKABLE bool setSmoothingEnabled(bool enabled);
    Q_INVOKABLE bool setCursorSize(double size);
    Q_INVOKABLE bool setSpringStiffness(double value);
    Q_INVOKABLE bool setSpringDamping(double value);
    Q_INVOKABLE bool setSpringMass(double value);
    Q_INVOKABLE int zoomRegionCount() const;
    // "Replace 1 zoom region?", "Replace 3 zoom regions?".
    Q_INVOKABLE QString replaceZoomRegionsQuestion(int count) const;
    Q_INVOKABLE bool regenerateZoomRegions();

    // --- camera ---
    Q_INVOKABLE bool setWebcamOverlayEnabled(bool enabled);
    Q_INVOKABLE bool setWebcamShape(const QString& option);
    Q_INVOKABLE bool setWebcamRoundness(double roundness);
    Q_INVOKABLE bool setWebcamSize(double size);
    Q_INVOKABLE bool setWebcamAnchor(const QString& anchor);

    // --- presets and pictures ---
    // The preset styles of a section ("solid", "gradient", "painting") in their order.
    Q_INVOKABLE QStringList presetStyles(const QString& category) const;
    Q_INVOKABLE QColor presetColor(const QString& style, int index) const;
    Q_INVOKABLE QString presetHelpText(const QString& style) const;
    // The picture source of a painting preset's resource, "" when the resource is missing.
    Q_INVOKABLE QString paintingSource(const QString& style) const;
    Q_INVOKABLE QStringList paintingCaptions() const;
    Q_INVOKABLE QString openAccessPolicyAddress() const;
    Q_INVOKABLE void openAddress(const QString& address) const;
    // The picture source of an image file for QML's Image (decoded off the GUI thread, bounded).
    Q_INVOKABLE QString imageSource(const QString& path);

    // --- colours ---
    Q_INVOKABLE QColor parseHexColor(const QString& hex) const;
    Q_INVOKABLE QString hexString(const QColor& colour) const;
    // [x0, y0, x1, y1] of a custom gradient in unit coordinates.
    Q_INVOKABLE QVariantList gradientPoints(double angleDegrees) const;
    // `value` with `decimals` digits after the point, as printf's "%.Nf" rounds it.
    Q_INVOKABLE QString fixed(double value, int decimals) const;

signals:
    void viewModelChanged();
    void cursorChanged();
    void customBackgroundsChanged();
    void webcamShapeChanged();
    void writesChanged();

private:
    template <class Change> bool write(Change&& change);
    void ensureImageProvider();

    QPointer<PreviewViewModel> m_model;
    QMetaObject::Connection m_cursorConnection;
    QMetaObject::Connection m_backgroundsConnection;
    QMetaObject::Connection m_frameTypeConnection;
    QMetaObject::Connection m_roundnessConnection;
    int m_writes = 0;
};

} // namespace qv
