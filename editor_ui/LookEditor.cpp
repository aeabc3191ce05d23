#include "editor_ui/LookEditor.h"

#include "editor_ui/BackgroundImageProvider.h"
#include "editor_ui/InspectorLookRules.h"
#include "model/PaintingAttribution.h"
#include "platform/AppResources.h"
#include "render/BackgroundImageComposer.h"

#include <QQmlEngine>

namespace qv {

namespace {

template <class E> std::optional<E> enumOf(const QString& raw) {
    return fromRawValue<E>(raw.toStdString());
}

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

LookEditor::LookEditor(QObject* parent)
    : QObject(parent) {}

void LookEditor::setViewModel(EditorViewModel* model) {
    if (m_model == model) {
        return;
    }
    m_model = model;
    emit viewModelChanged();
}

bool LookEditor::cornerPresetSelected(double preset, double current) const {
    return inspector::cornerPresetSelected(preset, current);
}

// --- presets and pictures ---

QStringList LookEditor::presetStyles(const QString& category) const {
    QStringList styles;
    const auto parsed = enumOf<BackgroundStyleCategory>(category);
    if (!parsed) {
        return styles;
    }
    for (BackgroundStyle style : pickerStyles(*parsed)) {
        styles.append(text(rawValue(style)));
    }
    return styles;
}

QColor LookEditor::presetColor(const QString& style, int index) const {
    const auto parsed = enumOf<BackgroundStyle>(style);
    if (!parsed) {
        return QColor(Qt::transparent);
    }
    const auto pair = colors(*parsed);
    const Color& c = index == 0 ? pair.first : pair.second;
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString LookEditor::presetHelpText(const QString& style) const {
    const auto parsed = enumOf<BackgroundStyle>(style);
    return parsed ? inspector::presetHelpText(*parsed) : QString();
}

QString LookEditor::paintingSource(const QString& style) const {
    const auto parsed = enumOf<BackgroundStyle>(style);
    if (!parsed) {
        return {};
    }
    const auto name = BackgroundImageComposer::paintingResourceName(*parsed);
    if (!name) {
        return {};
    }
    const auto path = appResourcePath("paintings", *name, "jpg");
    if (!path) {
        return {};
    }
    return const_cast<LookEditor*>(this)->imageSource(QString::fromStdString(path->string()));
}

QStringList LookEditor::paintingCaptions() const {
    QStringList lines;
    for (BackgroundStyle style : pickerStyles(BackgroundStyleCategory::painting)) {
        const QString line = inspector::paintingCaptionLine(style);
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

QString LookEditor::openAccessPolicyAddress() const {
    return QStringLiteral("https://www.artic.edu/open-access/open-access-images");
}

void LookEditor::openAddress(const QString& address) const {
    if (m_model && m_model->hooks().openSharedURL) {
        m_model->hooks().openSharedURL(QUrl(address));
    }
}

void LookEditor::ensureImageProvider() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine && !engine->imageProvider(QLatin1String(BackgroundImageProvider::kProviderId))) {
        engine->addImageProvider(QLatin1String(BackgroundImageProvider::kProviderId),
                                 new BackgroundImageProvider);
    }
}

QString LookEditor::imageSource(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    ensureImageProvider();
    return QStringLiteral("image://") + QLatin1String(BackgroundImageProvider::kProviderId) + u'/' +
           BackgroundImageProvider::idForPath(path);
}

// --- colours ---

QColor LookEditor::parseHexColor(const QString& hex) const {
    return inspector::parseHexColor(hex.toStdString());
}

QString LookEditor::hexString(const QColor& colour) const {
    return inspector::hexString(colour);
}

QVariantList LookEditor::gradientPoints(double angleDegrees, double width, double height) const {
    const auto [start, end] = inspector::customGradientPoints(angleDegrees, QSizeF(width, height));
    return {start.x(), start.y(), end.x(), end.y()};
}

QString LookEditor::fixed(double value, int decimals) const {
    return QString::asprintf("%.*f", std::clamp(decimals, 0, 6), value);
}

} // namespace qv
