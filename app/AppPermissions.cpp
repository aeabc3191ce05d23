#include "app/AppPermissions.h"

#include "app/AppSources.h"
#include "app/ObservedValue.h"
#include "app/PermissionRules.h"
#include "app/PreferenceStore.h"
#include "app/RawText.h"
#include "platform/AccessibilityConsent.h"

namespace qv {

namespace {

// Stored once the user answers the consent question with "Allow"; only that answer is kept, so a
// refusal is asked again after a restart (as an unanswered system prompt would be).
const QString kInputRecordingConsent = QStringLiteral("inputRecordingConsent");

QVariantMap summaryMap(const PermissionSummary& summary) {
    return {{QStringLiteral("permission"), rawText(summary.permission)},
            {QStringLiteral("status"), rawText(summary.status)},
            {QStringLiteral("isRequired"), summary.isRequired},
            {QStringLiteral("message"), QString::fromStdString(summary.message)},
            {QStringLiteral("action"), rawText(summary.action)}};
}

} // namespace

AppPermissions::AppPermissions(std::shared_ptr<PreferenceStore> store, AppSources* sources, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_sources(sources) {
    AccessibilityConsent::setGranted(hasInputConsent());
    connect(this, &AppPermissions::permissionSummariesChanged, this,
            &AppPermissions::updatePendingPermission);
    connect(m_sources, &AppSources::cameraEnabledChanged, this, &AppPermissions::updatePendingPermission);
    connect(m_sources, &AppSources::micEnabledChanged, this, &AppPermissions::updatePendingPermission);
}

AppPermissions::~AppPermissions() = default;

void AppPermissions::setPermissionSummaries(const std::vector<qv::PermissionSummary>& value) {
    assignIfChanged(this, m_permissionSummaries, value, &AppPermissions::permissionSummariesChanged);
}

void AppPermissions::setPermissionSnapshot(const qv::PermissionSnapshot& value) {
    assignIfChanged(this, m_permissionSnapshot, value, &AppPermissions::permissionSnapshotChanged);
}

void AppPermissions::setDidAttemptScreenPermissionRequest(bool value) {
    assignIfChanged(this, m_didAttemptScreenPermissionRequest, value,
                    &AppPermissions::didAttemptScreenPermissionRequestChanged);
}

void AppPermissions::setDidAttemptAccessibilityPermissionRequest(bool value) {
    assignIfChanged(this, m_didAttemptAccessibilityPermissionRequest, value,
                    &AppPermissions::didAttemptAccessibilityPermissionRequestChanged);
}

std::optional<PermissionSummary> AppPermissions::permissionSummary(AppPermission permission) const {
    return findPermissionSummary(m_permissionSummaries, permission);
}

std::optional<PermissionSummary> AppPermissions::pendingPermissionSummary() const {
    return qv::pendingPermissionSummary(m_permissionSummaries, m_sources->cameraEnabled(),
                                        m_sources->micEnabled());
}

QVariantMap AppPermissions::pendingPermission() const {
    const std::optional<PermissionSummary> pending = pendingPermissionSummary();
    return pending ? summaryMap(*pending) : QVariantMap();
}

void AppPermissions::updatePendingPermission() {
    std::optional<PermissionSummary> pending = pendingPermissionSummary();
    if (pending != m_lastPendingPermission) {
        m_lastPendingPermission = std::move(pending);
        emit pendingPermissionChanged();
    }
}

bool AppPermissions::hasInputConsent() const {
    return m_store->boolean(kInputRecordingConsent).value_or(false);
}

void AppPermissions::askInputConsent() {
    setIsAskingInputConsent(true);
}

void AppPermissions::answerInputConsent(bool allow) {
    if (!m_isAskingInputConsent) {
        return;
    }
    if (allow) {
        m_store->setBoolean(kInputRecordingConsent, true);
    } else {
        m_store->remove(kInputRecordingConsent);
    }
    m_store->sync();
    AccessibilityConsent::setGranted(allow);
    setIsAskingInputConsent(false);
    emit inputConsentAnswered(allow);
}

void AppPermissions::closeInputConsentQuestion() {
    if (!m_isAskingInputConsent) {
        return;
    }
    // Nothing is stored: the consent stays as it was, and the waiting request ends.
    setIsAskingInputConsent(false);
    emit inputConsentAnswered(false);
}

void AppPermissions::setIsAskingInputConsent(bool asking) {
    assignIfChanged(this, m_isAskingInputConsent, asking, &AppPermissions::isAskingInputConsentChanged);
}

} // namespace qv
