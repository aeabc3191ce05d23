#include "app/AppSettings.h"

#include "app/AppSources.h"
#include "app/ObservedValue.h"
#include "app/PreferenceStore.h"

#include "app/RawText.h"
#include "model/Json.h"
#include "model/Math.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace qv {

namespace {

// Settings keys, in the order loadSettings() reads them.
const QString kSelectedMode = QStringLiteral("selectedMode");
const QString kSelectedQuality = QStringLiteral("selectedQuality");
const QString kBackgroundStyle = QStringLiteral("backgroundStyle_v2");
const QString kBackgroundPadding = QStringLiteral("backgroundPadding");
const QString kCanvasAspectRatio = QStringLiteral("canvasAspectRatio");
const QString kSelectedFrameRate = QStringLiteral("selectedFrameRate_v2");
const QString kSystemAudioEnabled = QStringLiteral("systemAudioEnabled");
const QString kCameraEnabled = QStringLiteral("cameraEnabled");
const QString kMicEnabled = QStringLiteral("micEnabled");
const QString kCustomBackgroundImagePath = QStringLiteral("customBackgroundImagePath");
const QString kCustomBackgrounds = QStringLiteral("customBackgrounds");
const QString kSelectedCustomBackgroundID = QStringLiteral("selectedCustomBackgroundID");
const QString kCursorIsVisible = QStringLiteral("cursorEdit.isVisible");
const QString kCursorSize = QStringLiteral("cursorEdit.size");
const QString kCursorSmoothingEnabled = QStringLiteral("cursorEdit.smoothingEnabled");
const QString kCursorStiffness = QStringLiteral("cursorEdit.spring.stiffness");
const QString kCursorDamping = QStringLiteral("cursorEdit.spring.damping");
const QString kCursorMass = QStringLiteral("cursorEdit.spring.mass");
const QString kCursorMotionBlurAmount = QStringLiteral("cursorEdit.motionBlurAmount");
const QString kSelectedCameraName = QStringLiteral("selectedCameraName");
const QString kSelectedMicName = QStringLiteral("selectedMicName");

constexpr double kMaximumPadding = 0.2;

template <class E> std::optional<E> storedCase(const PreferenceStore& store, const QString& key) {
    const auto text = store.string(key);
    if (!text) {
        return std::nullopt;
    }
    return fromRawValue<E>(text->toStdString());
}

std::optional<std::vector<CustomBackgroundItem>> decodeCustomBackgrounds(const QByteArray& data) {
    try {
        const Json array = json::toArray(json::parse(std::string_view(data.constData(), data.size())));
        std::vector<CustomBackgroundItem> items;
        items.reserve(array.size());
        for (const Json& item : array) {
            items.push_back(CustomBackgroundItem::fromJson(item));
        }
        return items;
    } catch (const JsonError&) {
        // One item that does not decode discards the whole list, as a whole-array decode would.
        return std::nullopt;
    }
}

} // namespace

std::optional<QImage> makeCustomBackgroundThumbnail(const QString& path) {
    QImageReader reader(path);
    const QImage source = reader.read();
    if (source.isNull()) {
        return std::nullopt;
    }
    QImage thumbnail(60, 60, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(0, 0, 60, 60), source);
    painter.end();
    return thumbnail;
}

AppSettings::AppSettings(std::shared_ptr<PreferenceStore> store, AppSources* sources, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_sources(sources) {}

AppSettings::~AppSettings() = default;

void AppSettings::setSelectedQuality(qv::QualityPreset value) {
    assignIfChanged(this, m_selectedQuality, value, &AppSettings::selectedQualityChanged);
}

void AppSettings::setSelectedFrameRate(qv::FrameRate value) {
    assignIfChanged(this, m_selectedFrameRate, value, &AppSettings::selectedFrameRateChanged);
}

void AppSettings::setBackgroundStyle(qv::BackgroundStyle value) {
    assignIfChanged(this, m_backgroundStyle, value, &AppSettings::backgroundStyleChanged);
}

void AppSettings::setBackgroundPadding(double value) {
    // Not-a-number is never equal to anything, itself included, so it always counts as a change.
    assignIfChanged(this, m_backgroundPadding, value, &AppSettings::backgroundPaddingChanged);
}

void AppSettings::setCanvasAspectRatio(qv::CanvasAspectRatio value) {
    assignIfChanged(this, m_canvasAspectRatio, value, &AppSettings::canvasAspectRatioChanged);
}

void AppSettings::setCustomBackgroundImagePath(const std::optional<QString>& value) {
    assignIfChanged(this, m_customBackgroundImagePath, value, &AppSettings::customBackgroundImagePathChanged);
}

void AppSettings::setCustomBackgroundThumbnail(const std::optional<QImage>& value) {
    assignIfChanged(this, m_customBackgroundThumbnail, value, &AppSettings::customBackgroundThumbnailChanged);
}

void AppSettings::setCustomBackgrounds(const std::vector<qv::CustomBackgroundItem>& value) {
    assignIfChanged(this, m_customBackgrounds, value, &AppSettings::customBackgroundsChanged);
}

void AppSettings::setSelectedCustomBackgroundID(const std::optional<qv::Uuid>& value) {
    assignIfChanged(this, m_selectedCustomBackgroundID, value,
                    &AppSettings::selectedCustomBackgroundIDChanged);
}

void AppSettings::setCursorEditConfiguration(const qv::CursorEditConfiguration& value) {
    assignIfChanged(this, m_cursorEditConfiguration, value, &AppSettings::cursorEditConfigurationChanged);
}

void AppSettings::rememberBackground(BackgroundStyle style, const std::optional<QString>& imagePath,
                                     const std::optional<QImage>& thumbnail) {
    setBackgroundStyle(style);
    setCustomBackgroundImagePath(imagePath);
    setCustomBackgroundThumbnail(thumbnail);
    save();
}

void AppSettings::rememberBackgroundPadding(double padding) {
    setBackgroundPadding(padding > 0 ? std::min(padding, kMaximumPadding) : 0.0);
    save();
}

void AppSettings::rememberCanvasAspectRatio(CanvasAspectRatio ratio) {
    setCanvasAspectRatio(ratio);
    save();
}

void AppSettings::rememberCursorEditConfiguration(const CursorEditConfiguration& configuration) {
    setCursorEditConfiguration(configuration);
    save();
}

void AppSettings::rememberCustomBackgrounds(const std::vector<CustomBackgroundItem>& items,
                                            const std::optional<Uuid>& selected) {
    setCustomBackgrounds(items);
    setSelectedCustomBackgroundID(selected);
    save();
}

void AppSettings::load() {
    const PreferenceStore& store = *m_store;
    if (const auto mode = storedCase<RecordingMode>(store, kSelectedMode)) {
        m_sources->setSelectedMode(*mode);
    }
    if (const auto quality = storedCase<QualityPreset>(store, kSelectedQuality)) {
        setSelectedQuality(*quality);
    }
    if (const auto style = storedCase<BackgroundStyle>(store, kBackgroundStyle)) {
        setBackgroundStyle(*style);
    }
    if (const auto padding = store.number(kBackgroundPadding)) {
        setBackgroundPadding(std::clamp(*padding, 0.0, kMaximumPadding));
    }
    if (const auto ratio = storedCase<CanvasAspectRatio>(store, kCanvasAspectRatio)) {
        setCanvasAspectRatio(*ratio);
    }
    if (const auto rate = storedCase<FrameRate>(store, kSelectedFrameRate)) {
        setSelectedFrameRate(*rate);
    }
    if (const auto enabled = store.boolean(kSystemAudioEnabled)) {
        m_sources->setSystemAudioEnabled(*enabled);
    }
    if (const auto enabled = store.boolean(kCameraEnabled)) {
        m_sources->setCameraEnabled(*enabled);
    }
    if (const auto enabled = store.boolean(kMicEnabled)) {
        m_sources->setMicEnabled(*enabled);
    }
    if (const auto path = store.string(kCustomBackgroundImagePath)) {
        setCustomBackgroundImagePath(*path);
        setCustomBackgroundThumbnail(makeCustomBackgroundThumbnail(*path));
    }
    if (const auto data = store.data(kCustomBackgrounds)) {
        if (auto items = decodeCustomBackgrounds(*data)) {
            setCustomBackgrounds(*items);
        }
    }
    if (const auto text = store.string(kSelectedCustomBackgroundID)) {
        if (const auto id = Uuid::parse(text->toStdString())) {
            setSelectedCustomBackgroundID(*id);
        }
    }
    if (const auto visible = store.boolean(kCursorIsVisible)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.isVisible = *visible; });
    }
    if (const auto size = store.number(kCursorSize)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.size = *size; });
    }
    if (const auto smoothing = store.boolean(kCursorSmoothingEnabled)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.smoothingEnabled = *smoothing; });
    }
    if (const auto stiffness = store.number(kCursorStiffness)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.spring.stiffness = *stiffness; });
    }
    if (const auto damping = store.number(kCursorDamping)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.spring.damping = *damping; });
    }
    if (const auto mass = store.number(kCursorMass)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.spring.mass = *mass; });
    }
    if (const auto blur = store.number(kCursorMotionBlurAmount)) {
        changeCursorEditConfiguration([&](CursorEditConfiguration& c) { c.motionBlurAmount = *blur; });
    }
}

void AppSettings::save() {
    PreferenceStore& store = *m_store;
    store.setString(kSelectedMode, rawText(m_sources->selectedMode()));
    store.setString(kSelectedQuality, rawText(m_selectedQuality));
    store.setString(kBackgroundStyle, rawText(m_backgroundStyle));
    store.setNumber(kBackgroundPadding, m_backgroundPadding);
    store.setString(kCanvasAspectRatio, rawText(m_canvasAspectRatio));
    store.setString(kSelectedFrameRate, rawText(m_selectedFrameRate));
    store.setBoolean(kSystemAudioEnabled, m_sources->systemAudioEnabled());
    store.setBoolean(kCameraEnabled, m_sources->cameraEnabled());
    store.setBoolean(kMicEnabled, m_sources->micEnabled());
    if (m_sources->selectedCamera()) {
        store.setString(kSelectedCameraName, QString::fromStdString(m_sources->selectedCamera()->name));
    } else {
        store.remove(kSelectedCameraName);
    }
    if (m_sources->selectedMic()) {
        store.setString(kSelectedMicName, QString::fromStdString(m_sources->selectedMic()->description));
    } else {
        store.remove(kSelectedMicName);
    }
    if (m_customBackgroundImagePath) {
        store.setString(kCustomBackgroundImagePath, *m_customBackgroundImagePath);
    } else {
        store.remove(kCustomBackgroundImagePath);
    }
    try {
        Json array = Json::array();
        for (const CustomBackgroundItem& item : m_customBackgrounds) {
            array.push_back(item.toJson());
        }
        const std::string text = json::dump(array, json::Style::compact);
        store.setData(kCustomBackgrounds, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const JsonError&) {
        // An item that cannot be encoded (a non-finite angle) leaves the stored list as it was.
    }
    if (m_selectedCustomBackgroundID) {
        store.setString(kSelectedCustomBackgroundID,
                        QString::fromStdString(m_selectedCustomBackgroundID->toString()));
    } else {
        store.remove(kSelectedCustomBackgroundID);
    }
    const CursorEditConfiguration& cursor = m_cursorEditConfiguration;
    store.setBoolean(kCursorIsVisible, cursor.isVisible);
    store.setNumber(kCursorSize, cursor.size);
    store.setBoolean(kCursorSmoothingEnabled, cursor.smoothingEnabled);
    store.setNumber(kCursorStiffness, cursor.spring.stiffness);
    store.setNumber(kCursorDamping, cursor.spring.damping);
    store.setNumber(kCursorMass, cursor.spring.mass);
    store.setNumber(kCursorMotionBlurAmount, cursor.motionBlurAmount);
    store.sync();
}

} // namespace qv
