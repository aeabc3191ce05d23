// The four permissions on this system: real probes of the X server, the video nodes and the sound
// server, and the user's own consent to record clicks and keys (which stands in for Accessibility).

#include "app/AppState.h"

#include "app/StartWhileAlive.h"
#include "platform/AccessibilityConsent.h"

#include <QFuture>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace qv {

namespace {

std::size_t indexOf(AppPermission permission) {
    return static_cast<std::size_t>(permission);
}

} // namespace

void AppState::setPermissionProbes(PermissionProbes probes) {
    m_permissionProbes = std::move(probes);
}

QCoro::Task<void> AppState::refreshPermissions() {
    const QPointer<AppState> self(this);
    // The cameras and microphones first: the statuses below speak of the devices listed.
    refreshCaptureDevices();
    // The probes block (X server round trips, opening device nodes, connecting to the sound server):
    // they run on the pool, and their results come back here.
    auto promise = std::make_shared<QPromise<PermissionProbeResults>>();
    QFuture<PermissionProbeResults> probing = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, probes = m_permissionProbes] {
        promise->addResult(probes.run());
        promise->finish();
    });
    const PermissionProbeResults results = co_await probing;
    if (!self) {
        co_return;
    }
    // On X11 nothing gates screen grabs, so the preflight check always grants; what the probe found
    // missing takes the place of a content query that returned no display. Where the probe finds the
    // screen usable, the last query's answer stands until the query below answers again, so a query
    // that keeps failing does not flash the screen as authorised on each refresh.
    self->sources()->setDidLoadShareableContent(true);
    self->sources()->setHasUsableShareableContent(results.screen.isUsable() &&
                                                  self->m_contentQueryFoundDisplays.value_or(true));
    self->m_permissionProblems[indexOf(AppPermission::screenRecording)] =
        screenCaptureProblem(results.screen);
    self->m_permissionProblems[indexOf(AppPermission::camera)] = cameraProblem(results.camera);
    self->m_permissionProblems[indexOf(AppPermission::microphone)] = microphoneProblem(results.microphone);
    self->m_permissionProblems[indexOf(AppPermission::accessibility)] = std::nullopt;

    const bool consent = self->m_permissions->hasInputConsent();
    AccessibilityConsent::setGranted(consent);
    PermissionSnapshot snapshot;
    snapshot.screenRecording = self->screenRecordingStatus();
    snapshot.camera = cameraStatus(results.camera);
    snapshot.microphone = microphoneStatus(results.microphone);
    snapshot.accessibility =
        accessibilityStatus(consent, self->m_permissions->didAttemptAccessibilityPermissionRequest());
    self->permissions()->setPermissionSnapshot(snapshot);
    self->applyPermissionSnapshot();
    // Then the displays and windows, where the probe found the screen usable (otherwise its finding is
    // what the status says).
    if (results.screen.isUsable()) {
        QCoro::Task<void> content = self->loadShareableContent();
        co_await content;
    }
}

void AppState::startPermissionRefresh() {
    startWhileAlive(this, &AppState::refreshPermissions);
}

PermissionAuthorizationStatus AppState::screenRecordingStatus() const {
    return qv::screenRecordingStatus(
        m_screenCapturePreflightGranted, m_permissions->didAttemptScreenPermissionRequest(),
        m_sources->didLoadShareableContent(), m_sources->hasUsableShareableContent());
}

void AppState::takeShareableContentAnswer(bool answeredWithDisplays) {
    m_contentQueryFoundDisplays = answeredWithDisplays;
    m_sources->setDidLoadShareableContent(true);
    m_sources->setHasUsableShareableContent(answeredWithDisplays);
    const PermissionAuthorizationStatus status = screenRecordingStatus();
    // Only a real change is news: every refresh loads the content after its probes.
    if (m_permissions->permissionSnapshot().screenRecording == status) {
        return;
    }
    PermissionSnapshot snapshot = m_permissions->permissionSnapshot();
    snapshot.screenRecording = status;
    m_permissions->setPermissionSnapshot(snapshot);
    applyPermissionSnapshot();
}

void AppState::applyPermissionSnapshot() {
    m_permissions->setPermissionSummaries(
        makePermissionSummaries(m_permissions->permissionSnapshot(), m_sources->cameraEnabled(),
                                m_sources->micEnabled(), m_permissionProblems));
    // A camera that may not be used leaves no preview behind and is let go even from a recording;
    // otherwise the preview follows the camera toggle.
    if (m_permissions->permissionSnapshot().camera != PermissionAuthorizationStatus::authorized) {
        m_sources->setCameraPreviewVisible(false);
        releaseCameraCapture(true);
    } else {
        syncCameraPreview();
    }
}

QCoro::Task<void> AppState::performPermissionAction(AppPermission permission) {
    const QPointer<AppState> self(this);
    setBlockingError(std::nullopt, MainPaletteControl::record);
    const std::optional<PermissionSummary> summary = m_permissions->permissionSummary(permission);
    if (!summary) {
        QCoro::Task<void> refresh = refreshPermissions();
        co_await refresh;
        co_return;
    }
    switch (summary->action) {
    case PermissionRecoveryAction::requestAccess: {
        QCoro::Task<void> request = self->requestPermission(permission);
        co_await request;
        break;
    }
    case PermissionRecoveryAction::openSystemSettings: {
        QCoro::Task<void> open = self->openSystemSettings(permission);
        co_await open;
        break;
    }
    case PermissionRecoveryAction::retry: {
        QCoro::Task<void> refresh = self->refreshPermissions();
        co_await refresh;
        break;
    }
    case PermissionRecoveryAction::none:
        break;
    }
}

void AppState::startPermissionAction(const QString& permission) {
    const std::optional<AppPermission> which = fromRawValue<AppPermission>(permission.toStdString());
    if (!which) {
        return;
    }
    [](QPointer<AppState> self, AppPermission asked) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        QCoro::Task<void> action = self->performPermissionAction(asked);
        co_await action;
        if (!self) {
            co_return;
        }
        QCoro::Task<void> refresh = self->refreshPermissions();
        co_await refresh;
    }(QPointer<AppState>(this), *which);
}

QCoro::Task<void> AppState::requestPermission(AppPermission permission) {
    const QPointer<AppState> self(this);
    switch (permission) {
    case AppPermission::screenRecording:
        // Nothing to ask on X11: the grant is always there, and the refresh below reads what is missing.
        if (!m_screenCapturePreflightGranted) {
            m_permissions->setDidAttemptScreenPermissionRequest(true);
        }
        break;
    case AppPermission::camera: {
        QCoro::Task<void> request = requestCapturePermission(CaptureMedia::video);
        co_await request;
        break;
    }
    case AppPermission::microphone: {
        QCoro::Task<void> request = requestCapturePermission(CaptureMedia::audio);
        co_await request;
        break;
    }
    case AppPermission::accessibility: {
        m_permissions->setDidAttemptAccessibilityPermissionRequest(true);
        QCoro::Task<void> ask = askInputConsent();
        co_await ask;
        break;
    }
    }
    if (self) {
        QCoro::Task<void> refresh = self->refreshPermissions();
        co_await refresh;
    }
}

QCoro::Task<void> AppState::requestCapturePermission(CaptureMedia media) {
    // Device nodes and the sound server decide at open time; there is no undecided state to ask about.
    Q_UNUSED(media);
    co_return;
}

QCoro::Task<void> AppState::openSystemSettings(AppPermission permission) {
    const QPointer<AppState> self(this);
    switch (permission) {
    case AppPermission::accessibility: {
        // The consent is Quorvane's own: its question is the place where it is given.
        m_permissions->setDidAttemptAccessibilityPermissionRequest(true);
        QCoro::Task<void> ask = askInputConsent();
        co_await ask;
        break;
    }
    case AppPermission::microphone: {
        const QString mixer = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
        if (!mixer.isEmpty() && QProcess::startDetached(mixer, {})) {
            // The next activation of Quorvane reads the statuses again.
            co_return;
        }
        break;
    }
    case AppPermission::screenRecording:
    case AppPermission::camera:
        // Nothing to open: the message says what to do; reading again shows whether it was done.
        break;
    }
    if (self) {
        QCoro::Task<void> refresh = self->refreshPermissions();
        co_await refresh;
    }
}

QCoro::Task<void> AppState::askInputConsent() {
    const QPointer<AppState> self(this);
    if (!m_permissions->isAskingInputConsent()) {
        m_permissions->askInputConsent();
        // The question is drawn over the main window's content.
        showMainWindow();
    }
    co_await qCoro(m_permissions, &AppPermissions::inputConsentAnswered);
    Q_UNUSED(self);
}

} // namespace qv
