#pragma once

#include "editor/EditorViewModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The inspector's look tabs' helpers over one editor model, one for the whole inspector: the preset
// swatches (styles, colours, help texts, painting pictures and captions), the pictures of image files,
// colour texts and the custom gradient's direction, number texts, and opening the painting information's
// address through the model's hooks. The tabs read and change the look itself on the model's
// `presentation`. GUI thread only.
class LookEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::EditorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged FINAL)

public:
    explicit LookEditor(QObject* parent = nullptr);

    EditorViewModel* viewModel() const { return m_model; }
    void setViewModel(EditorViewModel* model);

    // A corner radius preset is marked when it is within 0.0005 of the current radius.
    Q_INVOKABLE bool cornerPresetSelected(double preset, double current) const;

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
    // [x0, y0, x1, y1] of a custom gradient over a `width` × `height` item, in its pixels.
    Q_INVOKABLE QVariantList gradientPoints(double angleDegrees, double width, double height) const;
    // `value` with `decimals` digits after the point, as printf's "%.Nf" rounds it.
    Q_INVOKABLE QString fixed(double value, int decimals) const;

signals:
    void viewModelChanged();

private:
    void ensureImageProvider();

    QPointer<EditorViewModel> m_model;
};

} // namespace qv
