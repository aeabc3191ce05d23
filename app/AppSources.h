#pragma once

#include "model/Geometry.h"
#include "model/RecordingMode.h"
#include "pulse/AudioSources.h"
#include "v4l2/CameraDevice.h"
#include "x11/ShareableContent.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class CameraSession;

/// What the next recording captures: the displays, windows, cameras and microphones found, the chosen
/// ones and the capture target (mode, window, region), the source toggles, and the camera preview
/// session. The application state (`AppState::sources`) owns the one instance and runs the refreshes and
/// the toggles' work, which set these values; used on the GUI thread only.
///
/// Platform objects (displays, windows, devices) compare by their identity on the system: a monitor by
/// its index, a window by its X id, a camera by its device node, a sound source by its server name.
class AppSources : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state owns the sources.")

    Q_PROPERTY(qv::RecordingMode selectedMode READ selectedMode NOTIFY selectedModeChanged FINAL)
    Q_PROPERTY(bool systemAudioEnabled READ systemAudioEnabled NOTIFY systemAudioEnabledChanged FINAL)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY cameraEnabledChanged FINAL)
    /// The recorder window shows the live camera preview.
    Q_PROPERTY(bool cameraPreviewVisible READ cameraPreviewVisible NOTIFY cameraPreviewVisibleChanged FINAL)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY micEnabledChanged FINAL)
    Q_PROPERTY(std::vector<qv::ShareableDisplay> availableDisplays READ availableDisplays NOTIFY
                   availableDisplaysChanged FINAL)
    Q_PROPERTY(std::vector<qv::ShareableWindow> availableWindows READ availableWindows NOTIFY
                   availableWindowsChanged FINAL)
    Q_PROPERTY(std::vector<qv::CameraDevice> availableCameras READ availableCameras NOTIFY
                   availableCamerasChanged FINAL)
    Q_PROPERTY(
        std::vector<qv::AudioSource> availableMics READ availableMics NOTIFY availableMicsChanged FINAL)
    Q_PROPERTY(std::optional<qv::ShareableWindow> selectedWindow READ selectedWindow NOTIFY
                   selectedWindowChanged FINAL)
    Q_PROPERTY(
        std::optional<qv::CameraDevice> selectedCamera READ selectedCamera NOTIFY selectedCameraChanged FINAL)
    Q_PROPERTY(std::optional<qv::AudioSource> selectedMic READ selectedMic NOTIFY selectedMicChanged FINAL)
    Q_PROPERTY(std::optional<qv::Rect> selectedRegion READ selectedRegion NOTIFY selectedRegionChanged FINAL)
    /// The last displays-and-windows query was made.
    Q_PROPERTY(
        bool didLoadShareableContent READ didLoadShareableContent NOTIFY didLoadShareableContentChanged FINAL)
    /// The last query returned at least one display.
    Q_PROPERTY(bool hasUsableShareableContent READ hasUsableShareableContent NOTIFY
                   hasUsableShareableContentChanged FINAL)
    /// The screen-capture warm-up has run, or is running.
    Q_PROPERTY(bool hasWarmedUpScreenCapture READ hasWarmedUpScreenCapture NOTIFY
                   hasWarmedUpScreenCaptureChanged FINAL)
    /// The camera session that feeds the recorder window's preview and is lent to the webcam recorder
    /// during a recording; none while the camera is released. Notifies when another session (or none)
    /// takes its place.
    Q_PROPERTY(
        std::shared_ptr<qv::CameraSession> cameraSession READ cameraSession NOTIFY cameraSessionChanged FINAL)

public:
    explicit AppSources(QObject* parent = nullptr);
    ~AppSources() override;

    /// The environment variable that offers the synthetic camera (for tests and demos): "1" offers the
    /// default test picture, any other non-empty value is taken as its FFmpeg source graph.
    static constexpr const char* kSyntheticCameraVariable = "QUORVANE_SYNTHETIC_CAMERA";
    /// The cameras: V4L2 capture devices, then the synthetic camera when the environment asks for it.
    static std::vector<CameraDevice> discoverCameras();
    /// Whether a listed window is offered for window recording: on screen, larger than 50 x 50 (its frame
    /// with decorations), not one of `ownProcessID`'s windows, and with an application name.
    static bool isCapturableWindow(const ShareableWindow& window, uint32_t ownProcessID);
    /// The capturable ones of `windows`, in their order (the sources' list and the window chooser's).
    static std::vector<ShareableWindow> capturableWindows(const std::vector<ShareableWindow>& windows,
                                                          uint32_t ownProcessID);

    qv::RecordingMode selectedMode() const { return m_selectedMode; }
    bool systemAudioEnabled() const { return m_systemAudioEnabled; }
    bool cameraEnabled() const { return m_cameraEnabled; }
    bool cameraPreviewVisible() const { return m_cameraPreviewVisible; }
    bool micEnabled() const { return m_micEnabled; }
    const std::vector<qv::ShareableDisplay>& availableDisplays() const { return m_availableDisplays; }
    const std::vector<qv::ShareableWindow>& availableWindows() const { return m_availableWindows; }
    const std::vector<qv::CameraDevice>& availableCameras() const { return m_availableCameras; }
    const std::vector<qv::AudioSource>& availableMics() const { return m_availableMics; }
    const std::optional<qv::ShareableWindow>& selectedWindow() const { return m_selectedWindow; }
    const std::optional<qv::CameraDevice>& selectedCamera() const { return m_selectedCamera; }
    const std::optional<qv::AudioSource>& selectedMic() const { return m_selectedMic; }
    const std::optional<qv::Rect>& selectedRegion() const { return m_selectedRegion; }
    bool didLoadShareableContent() const { return m_didLoadShareableContent; }
    bool hasUsableShareableContent() const { return m_hasUsableShareableContent; }
    bool hasWarmedUpScreenCapture() const { return m_hasWarmedUpScreenCapture; }
    const std::shared_ptr<CameraSession>& cameraSession() const { return m_cameraSession; }

    // Set by the application state's refreshes, the recorder window's model and the stored settings
    // (and by tests); each notifies only on a change.
    void setSelectedMode(qv::RecordingMode value);
    void setSystemAudioEnabled(bool value);
    void setCameraEnabled(bool value);
    void setCameraPreviewVisible(bool value);
    void setMicEnabled(bool value);
    void setAvailableDisplays(const std::vector<qv::ShareableDisplay>& value);
    void setAvailableWindows(const std::vector<qv::ShareableWindow>& value);
    void setAvailableCameras(const std::vector<qv::CameraDevice>& value);
    void setAvailableMics(const std::vector<qv::AudioSource>& value);
    void setSelectedWindow(const std::optional<qv::ShareableWindow>& value);
    /// Stores a newer object of the chosen window (its title or frame may have changed), or none when it
    /// went away, and notifies unless there was none before and after.
    void replaceSelectedWindow(const std::optional<qv::ShareableWindow>& value);
    void setSelectedCamera(const std::optional<qv::CameraDevice>& value);
    void setSelectedMic(const std::optional<qv::AudioSource>& value);
    void setSelectedRegion(const std::optional<qv::Rect>& value);
    void setDidLoadShareableContent(bool value);
    void setHasUsableShareableContent(bool value);
    void setHasWarmedUpScreenCapture(bool value);
    void setCameraSession(const std::shared_ptr<CameraSession>& session);

signals:
    void selectedModeChanged();
    void systemAudioEnabledChanged();
    void cameraEnabledChanged();
    void cameraPreviewVisibleChanged();
    void micEnabledChanged();
    void availableDisplaysChanged();
    void availableWindowsChanged();
    void availableCamerasChanged();
    void availableMicsChanged();
    void selectedWindowChanged();
    void selectedCameraChanged();
    void selectedMicChanged();
    void selectedRegionChanged();
    void didLoadShareableContentChanged();
    void hasUsableShareableContentChanged();
    void hasWarmedUpScreenCaptureChanged();
    void cameraSessionChanged();

private:
    qv::RecordingMode m_selectedMode{qv::RecordingMode::screen}; // what the next recording captures
    bool m_systemAudioEnabled{false};                            // capture system audio
    bool m_cameraEnabled{false};                                 // capture the webcam
    bool m_cameraPreviewVisible{false};
    bool m_micEnabled{true};                                 // capture the microphone
    std::vector<qv::ShareableDisplay> m_availableDisplays{}; // shareable displays of the last content query
    std::vector<qv::ShareableWindow> m_availableWindows{};   // capturable windows of the last content query
    std::vector<qv::CameraDevice> m_availableCameras{};      // cameras found by the last refresh
    std::vector<qv::AudioSource> m_availableMics{};          // microphones found by the last refresh
    std::optional<qv::ShareableWindow> m_selectedWindow{};   // the window chosen for window mode
    std::optional<qv::CameraDevice> m_selectedCamera{};      // the camera used for preview and recording
    std::optional<qv::AudioSource> m_selectedMic{};          // the microphone used for recording
    std::optional<qv::Rect> m_selectedRegion{};              // the last region picked for region mode
    bool m_didLoadShareableContent{false};
    bool m_hasUsableShareableContent{false};
    bool m_hasWarmedUpScreenCapture{false};
    std::shared_ptr<CameraSession> m_cameraSession{}; // the camera preview session, lent while recording
};

} // namespace qv
