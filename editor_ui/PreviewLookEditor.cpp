#include "editor_ui/PreviewLookEditor.h"

#include "editor_ui/BackgroundImageProvider.h"
#include "editor_ui/InspectorLookRules.h"
#include "model/PaintingAttribution.h"
#include "platform/AppResources.h"
#include "render/BackgroundImageComposer.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace qv {

namespace {

std::optional<Uuid> uuidOf(const QString& id) {
    return Uuid::parse(id.toStdString());
}

template <class E> std::optional<E> enumOf(const QString& raw) {
    return fromRawValue<E>(raw.toStdString());
}

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

PreviewLookEditor::PreviewLookEditor(QObject* parent)
    : QObject(parent) {}

void PreviewLookEditor::setViewModel(PreviewViewModel* model) {
    if (m_model == model) {
        return;
    }
    for (auto* c :
         {&m_cursorConnection, &m_backgroundsConnection, &m_frameTypeConnection, &m_roundnessConnection}) {
        disconnect(*c);
    }
    m_model = model;
    if (model) {
        PreviewPresentation* p = model->presentation();
        m_cursorConnection = connect(p, &PreviewPresentation::cursorConfigurationChanged, this,
                                     &PreviewLookEditor::cursorChanged);
        m_backgroundsConnection = connect(p, &PreviewPresentation::customBackgroundsChanged, this,
                                          &PreviewLookEditor::customBackgroundsChanged);
        m_frameTypeConnection = connect(p, &PreviewPresentation::webcamFrameTypeChanged, this,
                                        &PreviewLookEditor::webcamShapeChanged);
        m_roundnessConnection = connect(p, &PreviewPresentation::webcamRoundnessChanged, this,
                                        &PreviewLookEditor::webcamShapeChanged);
    }
    emit viewModelChanged();
    emit cursorChanged();
    emit customBackgroundsChanged();
    emit webcamShapeChanged();
}

template <class Change> bool PreviewLookEditor::write(Change&& change) {
    if (!m_model) {
        return false;
    }
    PreviewConfiguration c = m_model->previewConfiguration();
    if (!change(c)) {
        return false;
    }
    if (!m_model->setPreviewConfiguration(c.normalized())) {
        return false;
    }
    ++m_writes;
    emit writesChanged();
    return true;
}

// --- reads ---

bool PreviewLookEditor::cursorVisible() const {
    return m_model && m_model->presentation()->cursorConfiguration().isVisible;
}
bool PreviewLookEditor::smoothingEnabled() const {
    return m_model && m_model->presentation()->cursorConfiguration().smoothingEnabled;
}
double PreviewLookEditor::cursorSize() const {
    return m_model ? m_model->presentation()->cursorConfiguration().size : 1.0;
}
double PreviewLookEditor::springStiffness() const {
    return m_model ? m_model->presentation()->cursorConfiguration().spring.stiffness : 0.0;
}
double PreviewLookEditor::springDamping() const {
    return m_model ? m_model->presentation()->cursorConfiguration().spring.damping : 0.0;
}
double PreviewLookEditor::springMass() const {
    return m_model ? m_model->presentation()->cursorConfiguration().spring.mass : 0.0;
}

double PreviewLookEditor::shorterSide() const {
    if (!m_model) {
        return 1;
    }
    const Size size = m_model->displayVideoSize();
    return std::max(1.0, std::min(size.width, size.height));
}

QVariantList PreviewLookEditor::customBackgrounds() const {
    QVariantList list;
    if (!m_model) {
        return list;
    }
    for (const CustomBackgroundItem& item : m_model->presentation()->customBackgrounds()) {
        QVariantMap entry;
        entry[QStringLiteral("id")] = QString::fromStdString(item.id.toString());
        if (const auto* image = std::get_if<CustomBackgroundItem::Image>(&item.kind)) {
            entry[QStringLiteral("kind")] = QStringLiteral("image");
            entry[QStringLiteral("path")] = QString::fromStdString(image->path);
        } else if (const auto* solid = std::get_if<CustomBackgroundItem::Solid>(&item.kind)) {
            entry[QStringLiteral("kind")] = QStringLiteral("solid");
            entry[QStringLiteral("hex")] = QString::fromStdString(solid->hex);
        } else if (const auto* gradient = std::get_if<CustomBackgroundItem::Gradient>(&item.kind)) {
            entry[QStringLiteral("kind")] = QStringLiteral("gradient");
            entry[QStringLiteral("hex0")] = QString::fromStdString(gradient->hex0);
            entry[QStringLiteral("hex1")] = QString::fromStdString(gradient->hex1);
            entry[QStringLiteral("angle")] = gradient->angleDegrees;
        }
        list.append(entry);
    }
    return list;
}

QString PreviewLookEditor::shownWebcamShape() const {
    if (!m_model) {
        return QStringLiteral("rounded");
    }
    const PreviewConfiguration& c = m_model->presentation()->configuration();
    return inspector::shownWebcamShape(c.webcamFrameType, c.webcamRoundness);
}

// --- background ---

bool PreviewLookEditor::setBackgroundStyle(const QString& style) {
    const auto parsed = enumOf<BackgroundStyle>(style);
    return parsed && write([&](PreviewConfiguration& c) {
               c.backgroundStyle = *parsed;
               return true;
           });
}

bool PreviewLookEditor::selectCustomBackground(const QString& id) {
    const auto uuid = uuidOf(id);
    return uuid && write([&](PreviewConfiguration& c) {
               c.selectedCustomBackgroundID = *uuid;
               c.backgroundStyle = BackgroundStyle::custom;
               for (const CustomBackgroundItem& item : c.customBackgrounds) {
                   if (item.id == *uuid) {
                       if (const auto* image = std::get_if<CustomBackgroundItem::Image>(&item.kind)) {
                           c.customBackgroundImagePath = image->path;
                       }
                       break;
                   }
               }
               return true;
           });
}

bool PreviewLookEditor::removeCustomBackground(const QString& id) {
    const auto uuid = uuidOf(id);
    if (!uuid || !m_model || !m_model->removeCustomBackground(*uuid)) {
        return false;
    }
    ++m_writes;
    emit writesChanged();
    return true;
}

QString PreviewLookEditor::addSolidBackground(const QString& hex) {
    if (!m_model) {
        return {};
    }
    const auto id =
        m_model->addCustomBackground(CustomBackgroundItem::Solid{hex.toStdString()}, Uuid::random());
    if (!id) {
        return {};
    }
    ++m_writes;
    emit writesChanged();
    return QString::fromStdString(id->toString());
}

QString PreviewLookEditor::addGradientBackground(const QString& hex0, const QString& hex1,
                                                 double angleDegrees) {
    if (!m_model) {
        return {};
    }
    const auto id = m_model->addCustomBackground(
        CustomBackgroundItem::Gradient{hex0.toStdString(), hex1.toStdString(), angleDegrees}, Uuid::random());
    if (!id) {
        return {};
    }
    ++m_writes;
    emit writesChanged();
    return QString::fromStdString(id->toString());
}

bool PreviewLookEditor::replaceWithSolid(const QString& id, const QString& hex) {
    const auto uuid = uuidOf(id);
    if (!uuid || !m_model ||
        !m_model->replaceCustomBackground(*uuid, CustomBackgroundItem::Solid{hex.toStdString()})) {
        return false;
    }
    ++m_writes;
    emit writesChanged();
    return true;
}

bool PreviewLookEditor::replaceWithGradient(const QString& id, const QString& hex0, const QString& hex1,
                                            double angleDegrees) {
    const auto uuid = uuidOf(id);
    if (!uuid || !m_model ||
        !m_model->replaceCustomBackground(
            *uuid, CustomBackgroundItem::Gradient{hex0.toStdString(), hex1.toStdString(), angleDegrees})) {
        return false;
    }
    ++m_writes;
    emit writesChanged();
    return true;
}

bool PreviewLookEditor::addBackgroundImage(const QUrl& file) {
    if (!m_model || !file.isLocalFile() || !canAddCustomBackground()) {
        return false;
    }
    if (!m_model->addBackgroundImage(file.toLocalFile().toStdString())) {
        return false;
    }
    ++m_writes;
    emit writesChanged();
    return true;
}

bool PreviewLookEditor::canAddCustomBackground() const {
    return m_model && m_model->presentation()->customBackgroundCount() < 8;
}

// --- layout ---

bool PreviewLookEditor::setCanvasAspectRatio(const QString& ratio) {
    const auto parsed = enumOf<CanvasAspectRatio>(ratio);
    return parsed && write([&](PreviewConfiguration& c) {
               c.canvasAspectRatio = *parsed;
               return true;
           });
}

bool PreviewLookEditor::setBackgroundPadding(double fraction) {
    return write([&](PreviewConfiguration& c) {
        c.backgroundPadding = fraction;
        return true;
    });
}

bool PreviewLookEditor::setScreenCornerRadius(double fraction) {
    return write([&](PreviewConfiguration& c) {
        c.screenCornerRadius = fraction;
        return true;
    });
}

bool PreviewLookEditor::setBackgroundShadowDepth(double fraction) {
    return write([&](PreviewConfiguration& c) {
        c.backgroundShadowDepth = fraction;
        return true;
    });
}

bool PreviewLookEditor::cornerPresetSelected(double preset, double current) const {
    return inspector::cornerPresetSelected(preset, current);
}

// --- cursor ---

bool PreviewLookEditor::setCursorVisible(bool visible) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.isVisible = visible;
        return true;
    });
}
bool PreviewLookEditor::setSmoothingEnabled(bool enabled) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.smoothingEnabled = enabled;
        return true;
    });
}
bool PreviewLookEditor::setCursorSize(double size) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.size = size;
        return true;
    });
}
bool PreviewLookEditor::setSpringStiffness(double value) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.spring.stiffness = value;
        return true;
    });
}
bool PreviewLookEditor::setSpringDamping(double value) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.spring.damping = value;
        return true;
    });
}
bool PreviewLookEditor::setSpringMass(double value) {
    return write([&](PreviewConfiguration& c) {
        c.cursorConfiguration.spring.mass = value;
        return true;
    });
}

int PreviewLookEditor::zoomRegionCount() const {
    return m_model ? static_cast<int>(m_model->timelineEdit().zoomRanges.size()) : 0;
}

QString PreviewLookEditor::replaceZoomRegionsQuestion(int count) const {
    return QStringLiteral("Replace ") + QString::number(count) + QStringLiteral(" zoom region") +
           (count == 1 ? QString() : QStringLiteral("s")) + u'?';
}

bool PreviewLookEditor::regenerateZoomRegions() {
    return m_model && m_model->regenerateAutoZoomRegions();
}

// --- camera ---

bool PreviewLookEditor::setWebcamOverlayEnabled(bool enabled) {
    return write([&](PreviewConfiguration& c) {
        c.webcamOverlayEnabled = enabled;
        return true;
    });
}

bool PreviewLookEditor::setWebcamShape(const QString& option) {
    const auto choice = inspector::webcamShapeChoice(option);
    return choice && write([&](PreviewConfiguration& c) {
               c.webcamFrameType = choice->frameType;
               c.webcamRoundness = choice->roundness;
               return true;
           });
}

bool PreviewLookEditor::setWebcamRoundness(double roundness) {
    return write([&](PreviewConfiguration& c) {
        c.webcamRoundness = roundness;
        return true;
    });
}

bool PreviewLookEditor::setWebcamSize(double size) {
    return write([&](PreviewConfiguration& c) {
        c.webcamSize = size;
        return true;
    });
}

bool PreviewLookEditor::setWebcamAnchor(const QString& anchor) {
    const auto parsed = enumOf<WebcamOverlayAnchor>(anchor);
    return parsed && write([&](PreviewConfiguration& c) {
               c.webcamAnchor = *parsed;
               return true;
           });
}

// --- presets and pictures ---

QStringList PreviewLookEditor::presetStyles(const QString& category) const {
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

QColor PreviewLookEditor::presetColor(const QString& style, int index) const {
    const auto parsed = enumOf<BackgroundStyle>(style);
    if (!parsed) {
        return QColor(Qt::transparent);
    }
    const auto pair = colors(*parsed);
    const Color& c = index == 0 ? pair.first : pair.second;
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString PreviewLookEditor::presetHelpText(const QString& style) const {
    const auto parsed = enumOf<BackgroundStyle>(style);
    return parsed ? inspector::presetHelpText(*parsed) : QString();
}

QString PreviewLookEditor::paintingSource(const QString& style) const {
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
    return const_cast<PreviewLookEditor*>(this)->imageSource(QString::fromStdString(path->string()));
}

QStringList PreviewLookEditor::paintingCaptions() const {
    QStringList lines;
    for (BackgroundStyle style : pickerStyles(BackgroundStyleCategory::painting)) {
        const QString line = inspector::paintingCaptionLine(style);
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

QString PreviewLookEditor::openAccessPolicyAddress() const {
    return QStringLiteral("https://www.artic.edu/open-access/open-access-images");
}

void PreviewLookEditor::openAddress(const QString& address) const {
    if (m_model && m_model->hooks().openSharedURL) {
        m_model->hooks().openSharedURL(QUrl(address));
    }
}

void PreviewLookEditor::ensureImageProvider() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine && !engine->imageProvider(QLatin1String(BackgroundImageProvider::kProviderId))) {
        engine->addImageProvider(QLatin1String(BackgroundImageProvider::kProviderId),
                                 new BackgroundImageProvider);
    }
}

QString PreviewLookEditor::imageSource(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    ensureImageProvider();
    return QStringLiteral("image://") + QLatin1String(BackgroundImageProvider::kProviderId) + u'/' +
           BackgroundImageProvider::idForPath(path);
}

// --- colours ---

QColor PreviewLookEditor::parseHexColor(const QString& hex) const {
    return inspector::parseHexColor(hex.toStdString());
}

QString PreviewLookEditor::hexString(const QColor& colour) const {
    return inspector::hexString(colour);
}

QVariantList PreviewLookEditor::gradientPoints(double angleDegrees) const {
    const auto [start, end] = inspector::customGradientPoints(angleDegrees);
    return {start.x(), start.y(), end.x(), end.y()};
}

QString PreviewLookEditor::fixed(double value, int decimals) const {
    return QString::asprintf("%.*f", std::clamp(decimals, 0, 6), value);
}

} // namespace qv
