#include "app/AppSources.h"

#include "app/ObservedValue.h"
#include "v4l2/CameraSession.h"

#include <QByteArray>

#include <algorithm>
#include <iterator>

namespace qv {

namespace {

// Platform objects are the same when they name the same thing on the system: a monitor by its index, a
// window by its X id, a camera by its device node, a sound source by its server name.
bool samePlatformObject(const ShareableDisplay& a, const ShareableDisplay& b) {
    return a.displayID == b.displayID;
}
bool samePlatformObject(const ShareableWindow& a, const ShareableWindow& b) {
    return a.windowID == b.windowID;
}
bool samePlatformObject(const CameraDevice& a, const CameraDevice& b) {
    return a.path == b.path;
}
bool samePlatformObject(const AudioSource& a, const AudioSource& b) {
    return a.name == b.name;
}
template <class T> bool samePlatformObjects(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return samePlatformObject(*a, *b);
}
template <class T> bool samePlatformObjects(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!samePlatformObject(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

constexpr auto kSamePlatformObjects = [](const auto& a, const auto& b) { return samePlatformObjects(a, b); };

} // namespace

AppSources::AppSources(QObject* parent)
    : QObject(parent) {}

AppSources::~AppSources() = default;

std::vector<CameraDevice> AppSources::discoverCameras() {
    std::vector<CameraDevice> cameras = listCameraDevices();
    const QByteArray synthetic = qgetenv(kSyntheticCameraVariable);
    if (!synthetic.isEmpty()) {
        const std::string graph = synthetic == "1" ? std::string() : synthetic.toStdString();
        cameras.push_back(
            {graph.empty() ? std::string("synthetic") : "synthetic:" + graph, "Synthetic camera"});
    }
    return cameras;
}

bool AppSources::isCapturableWindow(const ShareableWindow& window, uint32_t ownProcessID) {
    return window.isOnScreen && window.outerFrame.width() > 50 && window.outerFrame.height() > 50 &&
           window.processID != ownProcessID && !window.applicationName.empty();
}

std::vector<ShareableWindow> AppSources::capturableWindows(const std::vector<ShareableWindow>& windows,
                                                           uint32_t ownProcessID) {
    std::vector<ShareableWindow> capturable;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(capturable),
                 [&](const ShareableWindow& w) { return isCapturableWindow(w, ownProcessID); });
    return capturable;
}

void AppSources::setSelectedMode(qv::RecordingMode value) {
    assignIfChanged(this, m_selectedMode, value, &AppSources::selectedModeChanged);
}

void AppSources::setSystemAudioEnabled(bool value) {
    assignIfChanged(this, m_systemAudioEnabled, value, &AppSources::systemAudioEnabledChanged);
}

void AppSources::setCameraEnabled(bool value) {
    assignIfChanged(this, m_cameraEnabled, value, &AppSources::cameraEnabledChanged);
}

void AppSources::setCameraPreviewVisible(bool value) {
    assignIfChanged(this, m_cameraPreviewVisible, value, &AppSources::cameraPreviewVisibleChanged);
}

void AppSources::setMicEnabled(bool value) {
    assignIfChanged(this, m_micEnabled, value, &AppSources::micEnabledChanged);
}

void AppSources::setAvailableDisplays(const std::vector<qv::ShareableDisplay>& value) {
    assignIfChanged(this, m_availableDisplays, value, &AppSources::availableDisplaysChanged,
                    kSamePlatformObjects);
}

void AppSources::setAvailableWindows(const std::vector<qv::ShareableWindow>& value) {
    assignIfChanged(this, m_availableWindows, value, &AppSources::availableWindowsChanged,
                    kSamePlatformObjects);
}

void AppSources::setAvailableCameras(const std::vector<qv::CameraDevice>& value) {
    assignIfChanged(this, m_availableCameras, value, &AppSources::availableCamerasChanged,
                    kSamePlatformObjects);
}

void AppSources::setAvailableMics(const std::vector<qv::AudioSource>& value) {
    assignIfChanged(this, m_availableMics, value, &AppSources::availableMicsChanged, kSamePlatformObjects);
}

void AppSources::setSelectedWindow(const std::optional<qv::ShareableWindow>& value) {
    assignIfChanged(this, m_selectedWindow, value, &AppSources::selectedWindowChanged, kSamePlatformObjects);
}

void AppSources::replaceSelectedWindow(const std::optional<qv::ShareableWindow>& value) {
    const bool changed = value || m_selectedWindow;
    m_selectedWindow = value;
    if (changed) {
        emit selectedWindowChanged();
    }
}

void AppSources::setSelectedCamera(const std::optional<qv::CameraDevice>& value) {
    assignIfChanged(this, m_selectedCamera, value, &AppSources::selectedCameraChanged, kSamePlatformObjects);
}

void AppSources::setSelectedMic(const std::optional<qv::AudioSource>& value) {
    assignIfChanged(this, m_selectedMic, value, &AppSources::selectedMicChanged, kSamePlatformObjects);
}

void AppSources::setSelectedRegion(const std::optional<qv::Rect>& value) {
    assignIfChanged(this, m_selectedRegion, value, &AppSources::selectedRegionChanged);
}

void AppSources::setDidLoadShareableContent(bool value) {
    assignIfChanged(this, m_didLoadShareableContent, value, &AppSources::didLoadShareableContentChanged);
}

void AppSources::setHasUsableShareableContent(bool value) {
    assignIfChanged(this, m_hasUsableShareableContent, value, &AppSources::hasUsableShareableContentChanged);
}

void AppSources::setHasWarmedUpScreenCapture(bool value) {
    assignIfChanged(this, m_hasWarmedUpScreenCapture, value, &AppSources::hasWarmedUpScreenCaptureChanged);
}

void AppSources::setCameraSession(const std::shared_ptr<CameraSession>& session) {
    if (session == m_cameraSession) {
        return;
    }
    m_cameraSession = session;
    emit cameraSessionChanged();
}

} // namespace qv
