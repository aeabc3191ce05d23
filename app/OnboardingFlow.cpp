#include "app/OnboardingFlow.h"

#include "app/RawText.h"

namespace qv {

namespace {

using Status = PermissionAuthorizationStatus;
using Step = OnboardingFlow::Step;

constexpr std::array kPermissionSteps{Step::screenRecording, Step::accessibility, Step::camera,
                                      Step::microphone};

} // namespace

OnboardingFlow::OnboardingFlow(QObject* parent)
    : QObject(parent) {
    updatePage();
}

void OnboardingFlow::setAppState(AppState* state) {
    if (state == m_appState) {
        return;
    }
    disconnect(m_summariesConnection);
    disconnect(m_signedInConnection);
    m_appState = state;
    if (state) {
        m_summariesConnection = connect(state->permissions(), &AppPermissions::permissionSummariesChanged,
                                        this, &OnboardingFlow::summariesChanged);
        m_signedInConnection = connect(state->account(), &AppAccount::isSignedInChanged, this, [this] {
            if (m_appState && !m_appState->account()->isSignedIn()) {
                restart();
            }
        });
    }
    m_lastStatuses = statuses();
    updatePage();
    emit appStateChanged();
}

QString OnboardingFlow::stepName() const {
    if (m_step == Step::welcome) {
        return QStringLiteral("welcome");
    }
    return rawText(permissionOf(m_step));
}

void OnboardingFlow::appear() {
    if (!m_appState) {
        return;
    }
    [](QPointer<OnboardingFlow> self, QPointer<AppState> state) -> QCoro::Task<void> {
        QCoro::Task<void> refresh = state->refreshPermissions();
        co_await refresh;
        if (self) {
            self->syncStepWithPermissions();
        }
    }(QPointer<OnboardingFlow>(this), m_appState);
}

void OnboardingFlow::advance() {
    const std::optional<Step> next =
        m_appState ? nextPendingStep(m_appState->permissions()->permissionSummaries(), m_skipped)
                   : std::nullopt;
    if (!next) {
        // Everything is granted already: nothing would lead on from a granted page.
        finish();
        return;
    }
    setStep(*next);
}

void OnboardingFlow::pressButton() {
    if (m_step == Step::welcome) {
        advance();
        return;
    }
    const AppPermission permission = permissionOf(m_step);
    if (status(permission) == Status::authorized) {
        advance();
        return;
    }
    if (m_appState) {
        m_appState->startPermissionAction(rawText(permission));
    }
}

void OnboardingFlow::skip() {
    if (m_step == Step::welcome || !m_page.canSkip) {
        return;
    }
    m_skipped.insert(permissionOf(m_step));
    advance();
}

std::optional<Step> OnboardingFlow::nextPendingStep(const std::vector<PermissionSummary>& summaries,
                                                    const std::set<AppPermission>& skipped) {
    for (const Step step : kPermissionSteps) {
        const AppPermission permission = permissionOf(step);
        if (skipped.count(permission)) {
            continue;
        }
        const std::optional<PermissionSummary> summary = findPermissionSummary(summaries, permission);
        if (!summary || summary->status != Status::authorized) {
            return step;
        }
    }
    return std::nullopt;
}

AppPermission OnboardingFlow::permissionOf(Step step) {
    switch (step) {
    case Step::accessibility:
        return AppPermission::accessibility;
    case Step::camera:
        return AppPermission::camera;
    case Step::microphone:
        return AppPermission::microphone;
    case Step::welcome:
    case Step::screenRecording:
        break;
    }
    return AppPermission::screenRecording;
}

QString OnboardingFlow::pageTitle(Step step) {
    switch (step) {
    case Step::welcome:
        return QStringLiteral("Quorvane");
    case Step::screenRecording:
        return QStringLiteral("Enable Screen Recording");
    case Step::accessibility:
        return QStringLiteral("Enable Accessibility");
    case Step::camera:
        return QStringLiteral("Enable Camera");
    case Step::microphone:
        return QStringLiteral("Enable Microphone");
    }
    return {};
}

QString OnboardingFlow::statusText(AppPermission permission, PermissionAuthorizationStatus status,
                                   const QString& summaryMessage) {
    switch (status) {
    case Status::authorized:
        return QStringLiteral("Granted.");
    case Status::notDetermined:
        switch (permission) {
        case AppPermission::screenRecording:
            return QStringLiteral("Quorvane needs permission to capture your screen. After granting, fully "
                                  "quit and reopen the app.");
        case AppPermission::accessibility:
            return QStringLiteral("Captures clicks, scroll, and cursor shapes (text I-beam, pointer hand) so "
                                  "recordings show every interaction.");
        case AppPermission::camera:
            return QStringLiteral("Adds an optional webcam overlay to your screen recordings so viewers see "
                                  "your face alongside the screen.");
        case AppPermission::microphone:
            return QStringLiteral("Records audio alongside your screen so narration is captured in every "
                                  "clip.");
        }
        break;
    case Status::denied:
        switch (permission) {
        case AppPermission::screenRecording:
            return QStringLiteral("Open system settings → Privacy & Security → Screen Recording, enable "
                                  "Quorvane, then quit and reopen the app.");
        case AppPermission::accessibility:
            // The consent is Quorvane's own; its question comes back with the button.
            return QStringLiteral("Quorvane records clicks, scrolls and keys only with your consent. Open "
                                  "Settings and allow it to show every interaction in your recordings.");
        case AppPermission::camera:
        case AppPermission::microphone:
            // What this system found: which device refused and how access is usually granted.
            if (!summaryMessage.isEmpty()) {
                return summaryMessage;
            }
            return permission == AppPermission::camera
                       ? QStringLiteral("Quorvane isn't allowed to open the camera.")
                       : QStringLiteral("The sound server refused Quorvane.");
        }
        break;
    case Status::needsSystemCompletion:
        // On this system it means something is missing (an X extension, a sound server): say what.
        if (!summaryMessage.isEmpty()) {
            return summaryMessage;
        }
        return QStringLiteral("Finish approval in system settings, then quit and reopen Quorvane.");
    }
    return {};
}

QString OnboardingFlow::buttonTitle(AppPermission permission, PermissionAuthorizationStatus status) {
    switch (status) {
    case Status::authorized:
        return QStringLiteral("Continue");
    case Status::notDetermined:
        return QStringLiteral("Allow");
    case Status::needsSystemCompletion:
        return QStringLiteral("Retry");
    case Status::denied:
        switch (permission) {
        case AppPermission::screenRecording:
            return QStringLiteral("Open system settings");
        case AppPermission::accessibility:
            return QStringLiteral("Open Settings");
        case AppPermission::camera:
            // There are no camera settings to open: the text says what to do, and this checks again.
            return QStringLiteral("Retry");
        case AppPermission::microphone:
            return QStringLiteral("Open Sound Settings");
        }
        break;
    }
    return {};
}

bool OnboardingFlow::isSkippable(AppPermission permission, PermissionAuthorizationStatus status) {
    // Camera and microphone are optional sources; when this system will not give them (a refusal, or no
    // sound server) the user goes on without them.
    return (permission == AppPermission::camera || permission == AppPermission::microphone) &&
           (status == Status::denied || status == Status::needsSystemCompletion);
}

PermissionAuthorizationStatus OnboardingFlow::status(AppPermission permission) const {
    if (!m_appState) {
        return Status::notDetermined;
    }
    const std::optional<PermissionSummary> summary =
        findPermissionSummary(m_appState->permissions()->permissionSummaries(), permission);
    return summary ? summary->status : Status::notDetermined;
}

std::array<PermissionAuthorizationStatus, 4> OnboardingFlow::statuses() const {
    std::array<PermissionAuthorizationStatus, 4> result{};
    for (std::size_t i = 0; i < kPermissionSteps.size(); ++i) {
        result[i] = status(permissionOf(kPermissionSteps[i]));
    }
    return result;
}

void OnboardingFlow::summariesChanged() {
    const auto now = statuses();
    const bool statusChanged = now != m_lastStatuses;
    m_lastStatuses = now;
    if (statusChanged) {
        syncStepWithPermissions();
    }
    updatePage();
}

void OnboardingFlow::syncStepWithPermissions() {
    if (m_step == Step::welcome || !m_appState) {
        return;
    }
    const std::optional<Step> next =
        nextPendingStep(m_appState->permissions()->permissionSummaries(), m_skipped);
    if (!next) {
        finish();
    } else if (*next != m_step) {
        setStep(*next);
    }
}

void OnboardingFlow::setStep(Step step) {
    if (step == m_step) {
        return;
    }
    m_step = step;
    emit stepChanged();
    updatePage();
}

void OnboardingFlow::restart() {
    // The next user to sign in starts from the welcome page; nothing skipped before counts for them.
    m_skipped.clear();
    setStep(Step::welcome);
    updatePage();
}

void OnboardingFlow::finish() {
    emit finished();
}

void OnboardingFlow::updatePage() {
    Page page;
    page.title = pageTitle(m_step);
    if (m_step == Step::welcome) {
        page.text = QStringLiteral("Beautiful screen recordings.");
        page.buttonTitle = QStringLiteral("Continue");
    } else {
        const AppPermission permission = permissionOf(m_step);
        const Status current = status(permission);
        std::optional<PermissionSummary> summary =
            m_appState ? findPermissionSummary(m_appState->permissions()->permissionSummaries(), permission)
                       : std::nullopt;
        page.text =
            statusText(permission, current, summary ? QString::fromStdString(summary->message) : QString());
        page.buttonTitle = buttonTitle(permission, current);
        page.canSkip = isSkippable(permission, current);
    }
    if (page == m_page && m_shownStep == m_step) {
        return;
    }
    m_page = page;
    m_shownStep = m_step;
    emit pageChanged();
}

} // namespace qv
