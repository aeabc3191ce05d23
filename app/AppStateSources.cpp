// Capture sources (displays, windows, cameras, microphones), the screen-capture warm-up, the camera
// preview session and what the camera and microphone toggles do.

#include "app/AppState.h"

#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "x11/ScreenCaptureStream.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace qv {

namespace {

// Runs `work` on the global thread pool and hands its result back to the awaiting coroutine on the GUI
// thread. `work` must not throw (it catches what it expects itself). Keep the future in a variable and
// await that: GCC 12 destroys a lambda temporary of a co_await expression twice.
template <class R, class Work> QFuture<R> onWorker(Work work) {
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

template <class Device, class Key>
std::optional<Device> restoredChoice(const std::vector<Device>& devices, const std::optional<QString>& name,
                                     Key key) {
    if (devices.empty()) {
        return std::nullopt;
    }
    if (name) {
        const std::string wanted = name->toStdString();
        for (const auto& device : devices) {
            if (key(device) == wanted) {
                return device;
            }
        }
    }
    return devices.front();
}

struct ContentAnswer {
    bool ok = false;
    ShareableContent content;
};

} // namespace

void AppState::refreshCaptureDevices() {
    m_sources->setAvailableCameras(AppSources::discoverCameras());
    if (!m_sources->selectedCamera()) {
        m_sources->setSelectedCamera(restoredChoice(m_sources->availableCameras(),
                                                    m_store->string(QStringLiteral("selectedCameraName")),
                                                    [](const CameraDevice& d) { return d.name; }));
    }
    std::vector<AudioSource> microphones;
    try {
        microphones = listMicrophones();
    } catch (const PlatformError&) {
        // No sound server: no microphones; the microphone's status tells the user.
    }
    m_sources->setAvailableMics(microphones);
    if (!m_sources->selectedMic()) {
        // The stored name is the description people know the source by.
        m_sources->setSelectedMic(restoredChoice(m_sources->availableMics(),
                                                 m_store->string(QStringLiteral("selectedMicName")),
                                                 [](const AudioSource& s) { return s.description; }));
    }
}

QCoro::Task<void> AppState::loadShareableContent() {
    QPointer<AppState> self(this);
    QFuture<ContentAnswer> query = onWorker<ContentAnswer>([content = m_permissionProbes.content] {
        try {
            return ContentAnswer{true, content()};
        } catch (const PlatformError&) {
            return ContentAnswer{}; // the error itself is dropped; the screen status tells the user
        }
    });
    const ContentAnswer answer = co_await query;
    if (!self) {
        co_return;
    }
    if (!answer.ok) {
        m_sources->setAvailableDisplays({});
        m_sources->setAvailableWindows({});
        m_sources->setSelectedWindow(std::nullopt);
        takeShareableContentAnswer(false);
        co_return;
    }
    const std::optional<uint32_t> selectedID =
        m_sources->selectedWindow() ? std::optional(m_sources->selectedWindow()->windowID) : std::nullopt;
    m_sources->setAvailableDisplays(answer.content.displays);
    const std::vector<ShareableWindow> windows =
        AppSources::capturableWindows(answer.content.windows, static_cast<uint32_t>(::getpid()));
    m_sources->setAvailableWindows(windows);
    if (selectedID) {
        const auto found = std::find_if(windows.begin(), windows.end(),
                                        [&](const ShareableWindow& w) { return w.windowID == *selectedID; });
        // The new object of the same window replaces the old one (its title or frame may have changed).
        m_sources->replaceSelectedWindow(found != windows.end() ? std::optional(*found) : std::nullopt);
    }
    takeShareableContentAnswer(!answer.content.displays.empty());
}

QCoro::Task<void> AppState::warmUpScreenCaptureIfNeeded(ContentFilter filter) {
    if (m_sources->hasWarmedUpScreenCapture()) {
        co_return;
    }
    m_sources->setHasWarmedUpScreenCapture(true);
    QPointer<AppState> self(this);
    StreamConfiguration configuration;
    configuration.width = 16;
    configuration.height = 16;
    configuration.minimumFrameInterval = MediaTime(1, 1);
    configuration.showsCursor = false;
    auto queue = std::make_shared<SerialQueue>("qv-warmup");
    auto stream = std::make_shared<ScreenCaptureStream>(filter, configuration);
    QFuture<bool> starting = onWorker<bool>([stream, queue] {
        try {
            stream->addScreenOutput([](const CapturedFrame&) {}, *queue); // every frame is dropped
            stream->startCapture();
            return true;
        } catch (const PlatformError&) {
            return false;
        }
    });
    const bool started = co_await starting;
    if (!started) {
        if (self) {
            m_sources->setHasWarmedUpScreenCapture(false);
        }
        co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    // Stopping waits for the capture thread; the stream and its queue are released on the worker.
    QFuture<void> stopping = onWorker<void>([stream = std::move(stream), queue = std::move(queue)]() mutable {
        stream->stopCapture();
        stream.reset();
        queue.reset();
    });
    co_await stopping;
}

QCoro::Task<std::shared_ptr<CameraSession>> AppState::startCameraPreviewSession(bool forceRestart) {
    if (!m_sources->selectedCamera()) {
        co_return std::shared_ptr<CameraSession>();
    }
    const CameraDevice camera = *m_sources->selectedCamera();
    if (!forceRestart && m_sources->cameraSession() && m_cameraSessionDevice == camera.path) {
        ensureCameraSessionRunning(m_sources->cameraSession());
        // A copy: QCoro 0.8's return_value moves from whatever lvalue it is given, the member included.
        co_return std::shared_ptr<CameraSession>(m_sources->cameraSession());
    }
    QPointer<AppState> self(this);
    uint64_t generation = m_cameraSessionGeneration;
    QFuture<std::shared_ptr<CameraSession>> opening;
    if (!forceRestart && m_cameraOpening && m_cameraOpeningDevice == camera.path &&
        m_cameraOpeningGeneration == m_cameraSessionGeneration) {
        // The same camera is being opened already (the preview sync of a refresh, then the recording
        // start): wait for that build. Opening the device a second time meanwhile would find it busy.
        opening = *m_cameraOpening;
    } else {
        releaseCameraCapture(true);
        generation = ++m_cameraSessionGeneration;
        // Opening a device can take a while (a UVC camera settles its mode): off the GUI thread, started
        // there too.
        opening = onWorker<std::shared_ptr<CameraSession>>([camera] {
            try {
                auto opened = CameraSession::open(camera.path);
                opened->startRunning();
                return opened;
            } catch (const PlatformError&) {
                return std::shared_ptr<CameraSession>();
            }
        });
        m_cameraOpening = opening;
        m_cameraOpeningDevice = camera.path;
        m_cameraOpeningGeneration = generation;
    }
    std::shared_ptr<CameraSession> session = co_await opening;
    if (!self) {
        co_return std::shared_ptr<CameraSession>();
    }
    if (m_cameraOpeningGeneration == generation) {
        m_cameraOpening.reset();
    }
    if (generation != m_cameraSessionGeneration) {
        // Another build or a release overtook this one while the device was opening: its session goes
        // (stopping is idempotent, should a second waiter of the build get here too).
        if (session) {
            onWorker<void>([session] { session->stopRunning(); });
        }
        co_return std::shared_ptr<CameraSession>();
    }
    if (!session) {
        m_failedCameraSessionGeneration = generation;
        co_return std::shared_ptr<CameraSession>();
    }
    // Every waiter of one build stores the same session (notifying once).
    m_cameraSessionDevice = camera.path;
    m_sources->setCameraSession(session);
    co_return session;
}

void AppState::ensureCameraSessionRunning(const std::shared_ptr<CameraSession>& session) {
    if (session && !session->isRunning()) {
        onWorker<void>([session] {
            try {
                session->startRunning();
            } catch (const PlatformError&) {
                // The preview stays dark; the next toggle or camera choice builds a new session.
            }
        });
    }
}

void AppState::releaseCameraCapture(bool force) {
    if (!force && m_recording->isRecording()) {
        return; // lent to the webcam recorder
    }
    ++m_cameraSessionGeneration; // a build still opening its device is dropped when it ends
    if (!m_sources->cameraSession()) {
        return;
    }
    std::shared_ptr<CameraSession> released = m_sources->cameraSession();
    m_cameraSessionDevice.clear();
    m_sources->setCameraSession(nullptr);
    onWorker<void>([released = std::move(released)]() mutable {
        released->stopRunning();
        released.reset();
    });
}

void AppState::syncCameraPreview() {
    if (m_sources->cameraEnabled() && !m_sources->cameraPreviewVisible() &&
        m_permissions->permissionSnapshot().camera == PermissionAuthorizationStatus::authorized) {
        m_sources->setCameraPreviewVisible(true);
        startCameraPreviewSession(false);
    }
}

void AppState::applyCameraEnabled(bool enabled) {
    if (!enabled) {
        m_sources->setCameraPreviewVisible(false);
        releaseCameraCapture(false);
        return;
    }
    [](QPointer<AppState> self) -> QCoro::Task<void> {
        if (self->m_permissions->permissionSnapshot().camera != PermissionAuthorizationStatus::authorized) {
            co_await self->requestCapturePermission(CaptureMedia::video);
            if (!self) {
                co_return;
            }
            co_await self->refreshPermissions();
            if (!self) {
                co_return;
            }
            if (self->m_permissions->permissionSnapshot().camera !=
                PermissionAuthorizationStatus::authorized) {
                self->sources()->setCameraEnabled(false);
                self->sources()->setCameraPreviewVisible(false);
                self->releaseCameraCapture(true);
                self->applyPermissionSnapshot();
                self->setBlockingError(QStringLiteral("Camera access is required to enable webcam overlay."),
                                       MainPaletteControl::camera);
                co_return;
            }
        }
        if (!self->sources()->selectedCamera()) {
            self->sources()->setCameraEnabled(false);
            self->sources()->setCameraPreviewVisible(false);
            self->releaseCameraCapture(true);
            self->setBlockingError(QStringLiteral("No camera is available for webcam overlay."),
                                   MainPaletteControl::camera);
            co_return;
        }
        self->setBlockingError(std::nullopt, MainPaletteControl::camera);
        self->sources()->setCameraPreviewVisible(true);
        const auto session = co_await self->startCameraPreviewSession(false);
        if (!self) {
            co_return;
        }
        // Only a failure of the latest build turns the toggle off: a build overtaken by a newer one or
        // by a release while the device was opening says nothing.
        if (!session && self->m_failedCameraSessionGeneration == self->m_cameraSessionGeneration) {
            self->sources()->setCameraEnabled(false);
            self->sources()->setCameraPreviewVisible(false);
            self->setBlockingError(QStringLiteral("Quorvane couldn't start the selected camera."),
                                   MainPaletteControl::camera);
        }
    }(QPointer<AppState>(this));
}

QCoro::Task<void> AppState::applyMicEnabled(bool enabled) {
    QPointer<AppState> self(this);
    if (!enabled) {
        setBlockingError(std::nullopt, MainPaletteControl::microphone);
        co_await refreshPermissions();
        co_return;
    }
    if (m_permissions->permissionSnapshot().microphone == PermissionAuthorizationStatus::authorized) {
        setBlockingError(std::nullopt, MainPaletteControl::microphone);
        co_return;
    }
    co_await requestCapturePermission(CaptureMedia::audio);
    if (!self) {
        co_return;
    }
    co_await refreshPermissions();
    if (!self) {
        co_return;
    }
    if (m_permissions->permissionSnapshot().microphone == PermissionAuthorizationStatus::authorized) {
        setBlockingError(std::nullopt, MainPaletteControl::microphone);
    } else {
        m_sources->setMicEnabled(false);
        applyPermissionSnapshot();
        setBlockingError(QStringLiteral("Microphone access is required to enable voice capture."),
                         MainPaletteControl::microphone);
    }
}

} // namespace qv
