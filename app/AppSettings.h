#pragma once

#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"
#include "model/Uuid.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class AppSources;
class PreferenceStore;

/// The user's stored settings: the capture quality and frame rate, and the look the editor starts the
/// next recording with (background, padding, canvas ratio, the user's own backgrounds, the cursor).
/// Loads and saves them together with the source choices and toggles of `AppSources`. The application
/// state (`AppState::settings`) owns the one instance; used on the GUI thread only.
class AppSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state owns the settings.")

    Q_PROPERTY(qv::QualityPreset selectedQuality READ selectedQuality NOTIFY selectedQualityChanged FINAL)
    Q_PROPERTY(qv::FrameRate selectedFrameRate READ selectedFrameRate NOTIFY selectedFrameRateChanged FINAL)
    Q_PROPERTY(qv::BackgroundStyle backgroundStyle READ backgroundStyle NOTIFY backgroundStyleChanged FINAL)
    /// The padding around the screen, a fraction of the canvas.
    Q_PROPERTY(double backgroundPadding READ backgroundPadding NOTIFY backgroundPaddingChanged FINAL)
    Q_PROPERTY(
        qv::CanvasAspectRatio canvasAspectRatio READ canvasAspectRatio NOTIFY canvasAspectRatioChanged FINAL)
    Q_PROPERTY(std::optional<QString> customBackgroundImagePath READ customBackgroundImagePath NOTIFY
                   customBackgroundImagePathChanged FINAL)
    /// A 60 x 60 thumbnail of that image.
    Q_PROPERTY(std::optional<QImage> customBackgroundThumbnail READ customBackgroundThumbnail NOTIFY
                   customBackgroundThumbnailChanged FINAL)
    Q_PROPERTY(std::vector<qv::CustomBackgroundItem> customBackgrounds READ customBackgrounds NOTIFY
                   customBackgroundsChanged FINAL)
    Q_PROPERTY(std::optional<qv::Uuid> selectedCustomBackgroundID READ selectedCustomBackgroundID NOTIFY
                   selectedCustomBackgroundIDChanged FINAL)
    Q_PROPERTY(qv::CursorEditConfiguration cursorEditConfiguration READ cursorEditConfiguration NOTIFY
                   cursorEditConfigurationChanged FINAL)

public:
    /// Reads and writes `store`; the source choices and toggles it stores are `sources`' (which outlives
    /// this object).
    AppSettings(std::shared_ptr<PreferenceStore> store, AppSources* sources, QObject* parent = nullptr);
    ~AppSettings() override;

    qv::QualityPreset selectedQuality() const { return m_selectedQuality; }
    qv::FrameRate selectedFrameRate() const { return m_selectedFrameRate; }
    qv::BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    double backgroundPadding() const { return m_backgroundPadding; }
    qv::CanvasAspectRatio canvasAspectRatio() const { return m_canvasAspectRatio; }
    const std::optional<QString>& customBackgroundImagePath() const { return m_customBackgroundImagePath; }
    const std::optional<QImage>& customBackgroundThumbnail() const { return m_customBackgroundThumbnail; }
    const std::vector<qv::CustomBackgroundItem>& customBackgrounds() const { return m_customBackgrounds; }
    const std::optional<qv::Uuid>& selectedCustomBackgroundID() const { return m_selectedCustomBackgroundID; }
    const qv::CursorEditConfiguration& cursorEditConfiguration() const { return m_cursorEditConfiguration; }

    // Set by the menus, the stored settings and the editor (and by tests); each notifies only on a change
    // (a not-a-number padding always counts as one).
    void setSelectedQuality(qv::QualityPreset value);
    void setSelectedFrameRate(qv::FrameRate value);
    void setBackgroundStyle(qv::BackgroundStyle value);
    void setBackgroundPadding(double value);
    void setCanvasAspectRatio(qv::CanvasAspectRatio value);
    void setCustomBackgroundImagePath(const std::optional<QString>& value);
    void setCustomBackgroundThumbnail(const std::optional<QImage>& value);
    void setCustomBackgrounds(const std::vector<qv::CustomBackgroundItem>& value);
    void setSelectedCustomBackgroundID(const std::optional<qv::Uuid>& value);
    void setCursorEditConfiguration(const qv::CursorEditConfiguration& value);

    /// Changes fields of `cursorEditConfiguration` in place; notifies every time, without a test.
    template <class Change> void changeCursorEditConfiguration(Change&& change) {
        change(m_cursorEditConfiguration);
        emit cursorEditConfigurationChanged();
    }

    // The editor's look changed: it becomes the next session's default, and everything is saved.
    void rememberBackground(BackgroundStyle style, const std::optional<QString>& imagePath,
                            const std::optional<QImage>& thumbnail);
    /// Kept within 0...0.2; a negative or not-a-number padding becomes none.
    void rememberBackgroundPadding(double padding);
    void rememberCanvasAspectRatio(CanvasAspectRatio ratio);
    void rememberCursorEditConfiguration(const CursorEditConfiguration& configuration);
    void rememberCustomBackgrounds(const std::vector<CustomBackgroundItem>& items,
                                   const std::optional<Uuid>& selected);

    /// Reads the stored settings into the properties (these and the sources'); a missing or unreadable
    /// value keeps the property as it is. Called once, by the application state's constructor.
    void load();
    /// Writes all settings to the store. Never fails as seen by the caller.
    void save();

signals:
    void selectedQualityChanged();
    void selectedFrameRateChanged();
    void backgroundStyleChanged();
    void backgroundPaddingChanged();
    void canvasAspectRatioChanged();
    void customBackgroundImagePathChanged();
    void customBackgroundThumbnailChanged();
    void customBackgroundsChanged();
    void selectedCustomBackgroundIDChanged();
    void cursorEditConfigurationChanged();

private:
    std::shared_ptr<PreferenceStore> m_store;
    AppSources* m_sources; // not owned

    qv::QualityPreset m_selectedQuality{qv::QualityPreset::p2k}; // capture quality of the next recording
    qv::FrameRate m_selectedFrameRate{qv::FrameRate::fps60};     // capture frame rate of the next recording
    qv::BackgroundStyle m_backgroundStyle{
        qv::BackgroundStyle::paintingVarelWaterLilies}; // default background of the next editor session
    double m_backgroundPadding{0.08}; // default padding around the screen (fraction of the canvas)
    qv::CanvasAspectRatio m_canvasAspectRatio{qv::CanvasAspectRatio::original}; // default output canvas ratio
    std::optional<QString> m_customBackgroundImagePath{};        // file path of the user's background image
    std::optional<QImage> m_customBackgroundThumbnail{};         // 60 x 60 thumbnail of that image
    std::vector<qv::CustomBackgroundItem> m_customBackgrounds{}; // the user's own backgrounds
    std::optional<qv::Uuid> m_selectedCustomBackgroundID{};      // which custom background is selected
    qv::CursorEditConfiguration m_cursorEditConfiguration{}; // default cursor look of the next editor session
};

/// A 60 x 60 picture of the image file at `path`, stretched to fill (the aspect ratio is not kept);
/// none when the file is not a readable image.
std::optional<QImage> makeCustomBackgroundThumbnail(const QString& path);

} // namespace qv
