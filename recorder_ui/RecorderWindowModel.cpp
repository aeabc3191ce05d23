#include "recorder_ui/RecorderWindowModel.h"

namespace qv {

namespace {

QString modeWord(RecordingMode mode) {
    switch (mode) {
    case RecordingMode::screen:
        return QStringLiteral("Screen");
    case RecordingMode::window:
        return QStringLiteral("Window");
    case RecordingMode::region:
        return QStringLiteral("Area");
    }
    return {};
}

// Starts an AppState task that nobody awaits: the view returns at once and the task runs to its end
// (holding a guard, so a state gone meanwhile ends it quietly).
template <class Start> void detached(QPointer<AppState> state, Start start) {
    [](QPointer<AppState> s, Start begin) -> QCoro::Task<void> {
        if (s) {
            co_await begin(*s);
        }
    }(std::move(state), std::move(start));
}

} // namespace

RecorderWindowModel::RecorderWindowModel(QObject* parent)
    : QObject(parent) {}

void RecorderWindowModel::setAppState(AppState* state) {
    if (state == m_appState) {
        return;
    }
    for (const auto& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_appState = state;
    if (state) {
        m_connections << connect(state, &AppState::lastBlockingErrorChanged, this,
                                 &RecorderWindowModel::refreshView);
        m_connections << connect(state->permissions(), &AppPermissions::permissionSummariesChanged, this,
                                 &RecorderWindowModel::refreshView);
        for (auto signal : {&AppSources::availableCamerasChanged, &AppSources::selectedCameraChanged,
                            &AppSources::availableMicsChanged, &AppSources::selectedMicChanged,
                            &AppSources::cameraPreviewVisibleChanged, &AppSources::cameraSessionChanged,
                            &AppSources::systemAudioEnabledChanged}) {
            m_connections << connect(state->sources(), signal, this, &RecorderWindowModel::refreshView);
        }
        m_connections << connect(state->account(), &AppAccount::authErrorChanged, this,
                                 &RecorderWindowModel::refreshView);
        m_connections << connect(state->sources(), &AppSources::cameraEnabledChanged, this, [this] {
            refreshView();
            cameraEnabledDidChange();
        });
        m_connections << connect(state->sources(), &AppSources::micEnabledChanged, this, [this] {
            refreshView();
            micEnabledDidChange();
        });
        m_connections << connect(state->sources(), &AppSources::selectedModeChanged, this, [this] {
            refreshView();
            selectedModeDidChange();
        });
    }
    refreshView();
    emit appStateChanged();
}

void RecorderWindowModel::setShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    emit shownChanged();
    if (!m_appState) {
        return;
    }
    if (shown) {
        detached(m_appState, [](AppState& s) -> QCoro::Task<void> {
            QPointer<AppState> guard(&s);
            co_await s.refreshPermissions();
            if (guard) {
                guard->syncCameraPreview();
            }
        });
        return;
    }
    m_appState->settings()->save();
    if (!m_appState->recording()->isRecording()) {
        m_appState->sources()->setCameraPreviewVisible(false);
        m_appState->releaseCameraCapture(false);
    }
}

void RecorderWindowModel::setPreviewStopped(bool stopped) {
    if (stopped == m_previewStopped) {
        return;
    }
    m_previewStopped = stopped;
    emit previewStoppedChanged();
    refreshView();
}

RecorderWindowModel::View RecorderWindowModel::computeView() const {
    View view;
    const AppState* s = m_appState;
    if (!s) {
        view.cameraHint = cameraPreviewHint({}, false);
        return view;
    }
    for (const auto& camera : s->sources()->availableCameras()) {
        view.cameraNames << QString::fromStdString(camera.name);
        if (s->sources()->cameraEnabled() && s->sources()->selectedCamera() &&
            s->sources()->selectedCamera()->path == camera.path) {
            view.checkedCameraIndex = static_cast<int>(view.cameraNames.size()) - 1;
        }
    }
    if (s->sources()->cameraEnabled() && s->sources()->selectedCamera()) {
        view.cameraTitle = QString::fromStdString(s->sources()->selectedCamera()->name);
    }
    for (const auto& microphone : s->sources()->availableMics()) {
        view.microphoneNames << QString::fromStdString(microphone.description);
        if (s->sources()->micEnabled() && s->sources()->selectedMic() &&
            s->sources()->selectedMic()->name == microphone.name) {
            view.checkedMicrophoneIndex = static_cast<int>(view.microphoneNames.size()) - 1;
        }
    }
    if (s->sources()->micEnabled() && s->sources()->selectedMic()) {
        view.microphoneTitle = QString::fromStdString(s->sources()->selectedMic()->description);
    }
    view.mode = QString::fromUtf8(rawValue(s->sources()->selectedMode()).data(),
                                  static_cast<qsizetype>(rawValue(s->sources()->selectedMode()).size()));
    view.recordTitle = QStringLiteral("Record ") + modeWord(s->sources()->selectedMode());
    view.banner = statusBannerContent(s->lastBlockingError(), s->account()->authError(),
                                      s->permissions()->pendingPermissionSummary());
    view.previewShown = s->sources()->cameraPreviewVisible() && s->sources()->cameraSession() != nullptr;
    view.cameraStopped = view.previewShown && m_previewStopped;
    view.cameraHint = view.cameraStopped ? QStringLiteral("The camera stopped sending pictures.")
                                         : cameraPreviewHint(s->permissions()->permissionSummaries(),
                                                             s->sources()->cameraEnabled());
    return view;
}

void RecorderWindowModel::refreshView() {
    const View next = computeView();
    View previous = std::exchange(m_view, next);
    auto notify = [this](bool changed, void (RecorderWindowModel::*signal)()) {
        if (changed) {
            emit(this->*signal)();
        }
    };
    notify(previous.cameraNames != next.cameraNames, &RecorderWindowModel::cameraNamesChanged);
    notify(previous.checkedCameraIndex != next.checkedCameraIndex,
           &RecorderWindowModel::checkedCameraIndexChanged);
    notify(previous.cameraTitle != next.cameraTitle, &RecorderWindowModel::cameraTitleChanged);
    notify(previous.microphoneNames != next.microphoneNames, &RecorderWindowModel::microphoneNamesChanged);
    notify(previous.checkedMicrophoneIndex != next.checkedMicrophoneIndex,
           &RecorderWindowModel::checkedMicrophoneIndexChanged);
    notify(previous.microphoneTitle != next.microphoneTitle, &RecorderWindowModel::microphoneTitleChanged);
    notify(previous.mode != next.mode, &RecorderWindowModel::modeChanged);
    notify(previous.recordTitle != next.recordTitle, &RecorderWindowModel::recordTitleChanged);
    notify(previous.banner.has_value() != next.banner.has_value(), &RecorderWindowModel::hasBannerChanged);
    notify(bannerMessage() != (previous.banner ? previous.banner->message : QString()),
           &RecorderWindowModel::bannerMessageChanged);
    notify(bannerButtonTitle() !=
               (previous.banner && previous.banner->buttonTitle ? *previous.banner->buttonTitle : QString()),
           &RecorderWindowModel::bannerButtonTitleChanged);
    notify(previous.cameraHint != next.cameraHint, &RecorderWindowModel::cameraHintChanged);
    notify(previous.previewShown != next.previewShown, &RecorderWindowModel::previewShownChanged);
    notify(previous.cameraStopped != next.cameraStopped, &RecorderWindowModel::cameraStoppedChanged);
}

void RecorderWindowModel::cameraEnabledDidChange() {
    if (!m_shown || !m_appState) {
        return;
    }
    const bool enabled = m_appState->sources()->cameraEnabled();
    detached(m_appState, [](AppState& s) { return s.refreshPermissions(); });
    m_appState->applyCameraEnabled(enabled);
}

void RecorderWindowModel::micEnabledDidChange() {
    if (!m_shown || !m_appState) {
        return;
    }
    const bool enabled = m_appState->sources()->micEnabled();
    detached(m_appState, [enabled](AppState& s) { return s.applyMicEnabled(enabled); });
}

void RecorderWindowModel::selectedModeDidChange() {
    if (!m_shown || !m_appState) {
        return;
    }
    if (m_appState->sources()->selectedMode() != RecordingMode::region) {
        m_appState->hideRegionOverlay();
        m_appState->sources()->setSelectedRegion(std::nullopt);
    }
}

void RecorderWindowModel::chooseCamera(int index) {
    if (!m_appState || m_appState->recording()->isRecording() || index < 0 ||
        index >= static_cast<int>(m_appState->sources()->availableCameras().size())) {
        return;
    }
    m_appState->sources()->setSelectedCamera(
        m_appState->sources()->availableCameras()[static_cast<std::size_t>(index)]);
    if (m_appState->sources()->cameraEnabled()) {
        detached(m_appState,
                 [](AppState& s) -> QCoro::Task<void> { co_await s.startCameraPreviewSession(true); });
    } else {
        m_appState->sources()->setCameraEnabled(true);
    }
}

void RecorderWindowModel::chooseCameraOff() {
    if (m_appState) {
        m_appState->sources()->setCameraEnabled(false);
    }
}

void RecorderWindowModel::chooseMicrophone(int index) {
    if (!m_appState || m_appState->recording()->isRecording() || index < 0 ||
        index >= static_cast<int>(m_appState->sources()->availableMics().size())) {
        return;
    }
    m_appState->sources()->setSelectedMic(
        m_appState->sources()->availableMics()[static_cast<std::size_t>(index)]);
    m_appState->sources()->setMicEnabled(true);
}

void RecorderWindowModel::chooseMicrophoneOff() {
    if (m_appState) {
        m_appState->sources()->setMicEnabled(false);
    }
}

void RecorderWindowModel::toggleSystemAudio() {
    if (m_appState && !m_appState->recording()->isRecording()) {
        m_appState->sources()->setSystemAudioEnabled(!m_appState->sources()->systemAudioEnabled());
    }
}

void RecorderWindowModel::chooseMode(const QString& mode) {
    if (!m_appState || m_appState->recording()->isRecording()) {
        return;
    }
    if (const auto chosen = fromRawValue<RecordingMode>(mode.toStdString())) {
        m_appState->sources()->setSelectedMode(*chosen);
    }
}

void RecorderWindowModel::record() {
    detached(m_appState, [](AppState& s) { return s.startRecording(); });
}

void RecorderWindowModel::togglePause() {
    if (m_appState) {
        m_appState->recording()->togglePause();
    }
}

void RecorderWindowModel::stop() {
    detached(m_appState, [](AppState& s) { return s.stopRecording(); });
}

void RecorderWindowModel::runBannerAction() {
    if (!m_appState || !m_view.banner || !m_view.banner->permission) {
        return;
    }
    const AppPermission permission = *m_view.banner->permission;
    detached(m_appState, [permission](AppState& s) { return s.performPermissionAction(permission); });
}

} // namespace qv
