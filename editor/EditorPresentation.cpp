#include "editor/EditorPresentation.h"

#include "app/PreferenceStore.h"
#include "app/RawText.h"
#include "editor/EditorStartingValues.h"
#include "scene/SceneEvaluator.h"

#include <QImageReader>
#include <QVariantMap>

#include <cmath>

namespace qv {

namespace {

template <class E> std::optional<E> enumOf(const QString& raw) {
    return fromRawValue<E>(raw.toStdString());
}

std::optional<Uuid> uuidOf(const QString& id) {
    return Uuid::parse(id.toStdString());
}

// Doubles differ also when either is not a number, so a NaN is always reported.
bool differs(double a, double b) {
    return !(a == b);
}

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

QString shownWebcamShape(WebcamOverlayFrameType frameType, double roundness) {
    if (frameType == WebcamOverlayFrameType::rectangle) {
        return QStringLiteral("pill");
    }
    return roundness >= 0.85 ? QStringLiteral("circle") : QStringLiteral("rounded");
}

std::optional<WebcamShapeChoice> webcamShapeChoice(const QString& option) {
    if (option == QLatin1String("circle")) {
        return WebcamShapeChoice{WebcamOverlayFrameType::square, 1.0};
    }
    if (option == QLatin1String("rounded")) {
        return WebcamShapeChoice{WebcamOverlayFrameType::square, 0.68};
    }
    if (option == QLatin1String("pill")) {
        return WebcamShapeChoice{WebcamOverlayFrameType::rectangle, 1.0};
    }
    return std::nullopt;
}

EditorPresentation::EditorPresentation(const EditorStartingValues& values,
                                       std::shared_ptr<PreferenceStore> preferences, QObject* parent)
    : QObject(parent)
    , m_configuration(values.configuration)
    , m_customBackgroundThumbnail(values.customBackgroundThumbnail)
    , m_hasCameraControls(values.hasCameraControls)
    , m_displayVideoSize(values.displayVideoSize)
    , m_exportQuality(values.exportQuality)
    , m_exportFrameRate(values.exportFrameRate)
    , m_preferences(std::move(preferences)) {}

bool EditorPresentation::setConfiguration(const PreviewConfiguration& n) {
    if (n == m_configuration || !allFinite(n)) {
        return false;
    }
    const PreviewConfiguration o = m_configuration;
    std::vector<void (EditorPresentation::*)()> changed;
    if (o.backgroundStyle != n.backgroundStyle) {
        changed.push_back(&EditorPresentation::backgroundStyleChanged);
    }
    if (differs(o.backgroundPadding, n.backgroundPadding)) {
        changed.push_back(&EditorPresentation::backgroundPaddingChanged);
    }
    if (differs(o.screenCornerRadius, n.screenCornerRadius)) {
        changed.push_back(&EditorPresentation::screenCornerRadiusChanged);
    }
    if (differs(o.backgroundShadowDepth, n.backgroundShadowDepth)) {
        changed.push_back(&EditorPresentation::backgroundShadowDepthChanged);
    }
    if (o.canvasAspectRatio != n.canvasAspectRatio) {
        changed.push_back(&EditorPresentation::canvasAspectRatioChanged);
    }
    if (o.customBackgroundImagePath != n.customBackgroundImagePath) {
        changed.push_back(&EditorPresentation::customBackgroundImagePathChanged);
    }
    if (o.customBackgrounds != n.customBackgrounds) {
        changed.push_back(&EditorPresentation::customBackgroundsChanged);
    }
    if (o.selectedCustomBackgroundID != n.selectedCustomBackgroundID) {
        changed.push_back(&EditorPresentation::selectedCustomBackgroundIDChanged);
    }
    if (!(o.cursorConfiguration == n.cursorConfiguration)) {
        changed.push_back(&EditorPresentation::cursorConfigurationChanged);
    }
    if (o.webcamAnchor != n.webcamAnchor) {
        changed.push_back(&EditorPresentation::webcamAnchorChanged);
    }
    if (o.webcamFrameType != n.webcamFrameType) {
        changed.push_back(&EditorPresentation::webcamFrameTypeChanged);
    }
    if (differs(o.webcamRoundness, n.webcamRoundness)) {
        changed.push_back(&EditorPresentation::webcamRoundnessChanged);
    }
    if (shownWebcamShape(o.webcamFrameType, o.webcamRoundness) !=
        shownWebcamShape(n.webcamFrameType, n.webcamRoundness)) {
        changed.push_back(&EditorPresentation::webcamShapeChanged);
    }
    if (differs(o.webcamSize, n.webcamSize)) {
        changed.push_back(&EditorPresentation::webcamSizeChanged);
    }
    if (o.webcamOverlayEnabled != n.webcamOverlayEnabled) {
        changed.push_back(&EditorPresentation::webcamOverlayEnabledChanged);
    }
    m_configuration = n;
    // Observers hear of the changes only once every field holds its new value, so none of them reads a
    // half-applied configuration.
    for (const auto signal : changed) {
        (this->*signal)();
    }
    emit configurationEdited(o, n);
    return true;
}

template <class Change> bool EditorPresentation::edit(Change&& change) {
    PreviewConfiguration c = m_configuration;
    change(c);
    return setConfiguration(c.normalized());
}

// --- reads ---

QVariantList EditorPresentation::customBackgroundItems() const {
    QVariantList list;
    for (const CustomBackgroundItem& item : customBackgrounds()) {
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

void EditorPresentation::setCustomBackgroundThumbnail(const QImage& thumbnail) {
    if (m_customBackgroundThumbnail == thumbnail) {
        return;
    }
    m_customBackgroundThumbnail = thumbnail;
    emit customBackgroundThumbnailChanged();
}

double EditorPresentation::displayShorterSide() const {
    return std::max(1.0, std::min(m_displayVideoSize.width, m_displayVideoSize.height));
}

std::optional<CustomBackgroundItem> EditorPresentation::selectedCustomBackgroundItem() const {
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

Rect EditorPresentation::screenContentRect() const {
    const double w = m_displayVideoSize.width;
    const double h = m_displayVideoSize.height;
    if (!(w > 0) || !(h > 0)) {
        return Rect(0, 0, 1, 1);
    }
    const double padding = backgroundPadding();
    const double p =
        backgroundStyle() == BackgroundStyle::none || !(padding > 0) ? 0.0 : std::min(padding, 0.2);
    const Rect inset(p * w, p * h, w - 2 * p * w, h - 2 * p * h);
    const Rect fitted = SceneEvaluator::aspectFitRect(Size{w, h}, inset);
    return Rect(fitted.minX() / w, fitted.minY() / h, fitted.width() / w, fitted.height() / h);
}

// --- background ---

bool EditorPresentation::setBackgroundStyle(BackgroundStyle style) {
    return edit([&](PreviewConfiguration& c) { c.backgroundStyle = style; });
}

bool EditorPresentation::setBackgroundStyle(const QString& style) {
    const auto parsed = enumOf<BackgroundStyle>(style);
    return parsed && setBackgroundStyle(*parsed);
}

bool EditorPresentation::selectCustomBackground(const Uuid& id) {
    return edit([&](PreviewConfiguration& c) {
        c.selectedCustomBackgroundID = id;
        c.backgroundStyle = BackgroundStyle::custom;
        for (const CustomBackgroundItem& item : c.customBackgrounds) {
            if (item.id == id) {
                if (const auto* image = std::get_if<CustomBackgroundItem::Image>(&item.kind)) {
                    c.customBackgroundImagePath = image->path;
                }
                break;
            }
        }
    });
}

bool EditorPresentation::selectCustomBackground(const QString& id) {
    const auto uuid = uuidOf(id);
    return uuid && selectCustomBackground(*uuid);
}

std::optional<Uuid> EditorPresentation::addCustomBackground(const CustomBackgroundItem::Kind& kind,
                                                            const Uuid& id) {
    if (!canAddCustomBackground()) {
        return std::nullopt;
    }
    const bool added = edit([&](PreviewConfiguration& c) {
        c.customBackgrounds.push_back(CustomBackgroundItem{id, kind});
        c.selectedCustomBackgroundID = id;
        c.backgroundStyle = BackgroundStyle::custom;
    });
    return added ? std::optional<Uuid>(id) : std::nullopt;
}

QString EditorPresentation::addSolidBackground(const QString& hex) {
    const auto id = addCustomBackground(CustomBackgroundItem::Solid{hex.toStdString()}, Uuid::random());
    return id ? QString::fromStdString(id->toString()) : QString();
}

QString EditorPresentation::addGradientBackground(const QString& hex0, const QString& hex1,
                                                  double angleDegrees) {
    const auto id = addCustomBackground(
        CustomBackgroundItem::Gradient{hex0.toStdString(), hex1.toStdString(), angleDegrees}, Uuid::random());
    return id ? QString::fromStdString(id->toString()) : QString();
}

bool EditorPresentation::replaceCustomBackground(const Uuid& id, const CustomBackgroundItem::Kind& kind) {
    return edit([&](PreviewConfiguration& c) {
        for (CustomBackgroundItem& item : c.customBackgrounds) {
            if (item.id == id) {
                item.kind = kind;
                break;
            }
        }
    });
}

bool EditorPresentation::replaceWithSolid(const QString& id, const QString& hex) {
    const auto uuid = uuidOf(id);
    return uuid && replaceCustomBackground(*uuid, CustomBackgroundItem::Solid{hex.toStdString()});
}

bool EditorPresentation::replaceWithGradient(const QString& id, const QString& hex0, const QString& hex1,
                                             double angleDegrees) {
    const auto uuid = uuidOf(id);
    return uuid && replaceCustomBackground(*uuid, CustomBackgroundItem::Gradient{
                                                      hex0.toStdString(), hex1.toStdString(), angleDegrees});
}

bool EditorPresentation::removeCustomBackground(const Uuid& id) {
    return edit([&](PreviewConfiguration& c) {
        const bool wasSelected = c.selectedCustomBackgroundID == id;
        std::erase_if(c.customBackgrounds, [&](const CustomBackgroundItem& item) { return item.id == id; });
        if (wasSelected) {
            c.selectedCustomBackgroundID = c.customBackgrounds.empty()
                                               ? std::nullopt
                                               : std::optional<Uuid>(c.customBackgrounds.front().id);
            if (!c.selectedCustomBackgroundID && c.backgroundStyle == BackgroundStyle::custom) {
                c.backgroundStyle = BackgroundStyle::none;
            }
        }
    });
}

bool EditorPresentation::removeCustomBackground(const QString& id) {
    const auto uuid = uuidOf(id);
    return uuid && removeCustomBackground(*uuid);
}

bool EditorPresentation::addBackgroundImage(const std::filesystem::path& imageFile) {
    if (!canAddCustomBackground()) {
        return false;
    }
    const std::string path = imageFile.string();
    setCustomBackgroundThumbnail(backgroundThumbnail(imageFile));
    return edit([&](PreviewConfiguration& c) {
        const Uuid id = Uuid::random();
        c.customBackgrounds.push_back(CustomBackgroundItem{id, CustomBackgroundItem::Image{path}});
        c.selectedCustomBackgroundID = id;
        c.backgroundStyle = BackgroundStyle::custom;
        c.customBackgroundImagePath = path;
    });
}

bool EditorPresentation::addBackgroundImage(const QUrl& file) {
    return file.isLocalFile() && addBackgroundImage(std::filesystem::path(file.toLocalFile().toStdString()));
}

// --- layout ---

bool EditorPresentation::setCanvasAspectRatio(CanvasAspectRatio ratio) {
    return edit([&](PreviewConfiguration& c) { c.canvasAspectRatio = ratio; });
}

bool EditorPresentation::setCanvasAspectRatio(const QString& ratio) {
    const auto parsed = enumOf<CanvasAspectRatio>(ratio);
    return parsed && setCanvasAspectRatio(*parsed);
}

bool EditorPresentation::setBackgroundPadding(double fraction) {
    return edit([&](PreviewConfiguration& c) { c.backgroundPadding = fraction; });
}

bool EditorPresentation::setScreenCornerRadius(double fraction) {
    return edit([&](PreviewConfiguration& c) { c.screenCornerRadius = fraction; });
}

bool EditorPresentation::setBackgroundShadowDepth(double fraction) {
    return edit([&](PreviewConfiguration& c) { c.backgroundShadowDepth = fraction; });
}

// --- cursor ---

bool EditorPresentation::setCursorVisible(bool visible) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.isVisible = visible; });
}

bool EditorPresentation::setSmoothingEnabled(bool enabled) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.smoothingEnabled = enabled; });
}

bool EditorPresentation::setCursorSize(double size) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.size = size; });
}

bool EditorPresentation::setSpringStiffness(double value) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.spring.stiffness = value; });
}

bool EditorPresentation::setSpringDamping(double value) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.spring.damping = value; });
}

bool EditorPresentation::setSpringMass(double value) {
    return edit([&](PreviewConfiguration& c) { c.cursorConfiguration.spring.mass = value; });
}

// --- camera ---

bool EditorPresentation::setWebcamOverlayEnabled(bool enabled) {
    return edit([&](PreviewConfiguration& c) { c.webcamOverlayEnabled = enabled; });
}

bool EditorPresentation::setWebcamShape(WebcamShapeChoice shape) {
    return edit([&](PreviewConfiguration& c) {
        c.webcamFrameType = shape.frameType;
        c.webcamRoundness = shape.roundness;
    });
}

bool EditorPresentation::setWebcamShape(const QString& option) {
    const auto choice = webcamShapeChoice(option);
    return choice && setWebcamShape(*choice);
}

bool EditorPresentation::setWebcamRoundness(double roundness) {
    return edit([&](PreviewConfiguration& c) { c.webcamRoundness = roundness; });
}

bool EditorPresentation::setWebcamSize(double size) {
    return edit([&](PreviewConfiguration& c) { c.webcamSize = size; });
}

bool EditorPresentation::setWebcamAnchor(WebcamOverlayAnchor anchor) {
    return edit([&](PreviewConfiguration& c) { c.webcamAnchor = anchor; });
}

bool EditorPresentation::setWebcamAnchor(const QString& anchor) {
    const auto parsed = enumOf<WebcamOverlayAnchor>(anchor);
    return parsed && setWebcamAnchor(*parsed);
}

// --- inspector ---

bool EditorPresentation::selectInspectorTab(EditorInspectorTab tab) {
    if (m_selectedInspectorTab == tab) {
        return false;
    }
    m_selectedInspectorTab = tab;
    emit selectedInspectorTabChanged();
    return true;
}

bool EditorPresentation::selectInspectorTab(const QString& tab) {
    const auto parsed = enumOf<EditorInspectorTab>(tab);
    return parsed && selectInspectorTab(*parsed);
}

void EditorPresentation::setIsCursorAdvancedExpanded(bool expanded) {
    if (m_isCursorAdvancedExpanded == expanded) {
        return;
    }
    m_isCursorAdvancedExpanded = expanded;
    emit isCursorAdvancedExpandedChanged();
}

// --- export settings ---

void EditorPresentation::setExportQuality(QualityPreset quality) {
    const bool changed = m_exportQuality != quality;
    m_exportQuality = quality;
    if (m_preferences != nullptr) {
        m_preferences->setString(QStringLiteral("exportQuality"), rawText(quality));
    }
    if (changed) {
        emit exportQualityChanged();
    }
}

void EditorPresentation::setExportQuality(const QString& quality) {
    if (const auto preset = enumOf<QualityPreset>(quality)) {
        setExportQuality(*preset);
    }
}

void EditorPresentation::setExportFrameRate(std::optional<FrameRate> rate) {
    const bool changed = m_exportFrameRate != rate;
    m_exportFrameRate = rate;
    if (m_preferences != nullptr) {
        if (rate) {
            m_preferences->setString(QStringLiteral("exportFrameRate"), rawText(*rate));
        } else {
            m_preferences->remove(QStringLiteral("exportFrameRate"));
        }
    }
    if (changed) {
        emit exportFrameRateChanged();
    }
}

void EditorPresentation::setExportFrameRate(const QString& rate) {
    if (rate.isEmpty() || rate == QStringLiteral("Source")) {
        setExportFrameRate(std::optional<FrameRate>());
    } else if (const auto value = enumOf<FrameRate>(rate)) {
        setExportFrameRate(std::optional<FrameRate>(*value));
    }
}

// --- texts ---

QString EditorPresentation::backgroundStyleText() const {
    return rawText(m_configuration.backgroundStyle);
}
QString EditorPresentation::canvasAspectRatioText() const {
    return rawText(m_configuration.canvasAspectRatio);
}
QString EditorPresentation::customBackgroundImagePathText() const {
    return m_configuration.customBackgroundImagePath
               ? QString::fromStdString(*m_configuration.customBackgroundImagePath)
               : QString();
}
QString EditorPresentation::selectedCustomBackgroundIDText() const {
    return m_configuration.selectedCustomBackgroundID
               ? QString::fromStdString(m_configuration.selectedCustomBackgroundID->toString())
               : QString();
}
QString EditorPresentation::webcamAnchorText() const {
    return rawText(m_configuration.webcamAnchor);
}
QString EditorPresentation::webcamFrameTypeText() const {
    return rawText(m_configuration.webcamFrameType);
}
QString EditorPresentation::shownWebcamShapeText() const {
    return shownWebcamShape(m_configuration.webcamFrameType, m_configuration.webcamRoundness);
}
QString EditorPresentation::selectedInspectorTabText() const {
    return rawText(m_selectedInspectorTab);
}
QString EditorPresentation::exportQualityText() const {
    return rawText(m_exportQuality);
}
QString EditorPresentation::exportFrameRateText() const {
    return m_exportFrameRate ? rawText(*m_exportFrameRate) : QString();
}

} // namespace qv
