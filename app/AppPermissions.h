#pragma once

#include "model/PermissionSnapshot.h"
#include "model/PermissionSummary.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class AppSources;
class PreferenceStore;

/// The four permissions as the views see them: the statuses of the last refresh, their summaries, the
/// one that waits for the user, and the consent question to record clicks, scrolls and keys. The
/// application state (`AppState::permissions`) owns the one instance and runs the refreshes and the
/// recovery actions, which set these values; used on the GUI thread only.
class AppPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state owns the permissions.")

    /// One summary per permission, rebuilt by every refresh.
    Q_PROPERTY(std::vector<qv::PermissionSummary> permissionSummaries READ permissionSummaries NOTIFY
                   permissionSummariesChanged FINAL)
    /// The last computed status of the four permissions.
    Q_PROPERTY(qv::PermissionSnapshot permissionSnapshot READ permissionSnapshot NOTIFY
                   permissionSnapshotChanged FINAL)
    /// The system was asked for screen-capture access in this process.
    Q_PROPERTY(bool didAttemptScreenPermissionRequest READ didAttemptScreenPermissionRequest NOTIFY
                   didAttemptScreenPermissionRequestChanged FINAL)
    /// The input-recording consent was asked for in this process.
    Q_PROPERTY(bool didAttemptAccessibilityPermissionRequest READ didAttemptAccessibilityPermissionRequest
                   NOTIFY didAttemptAccessibilityPermissionRequestChanged FINAL)
    /// The pending summary (pendingPermissionSummary()) as a map with "permission", "status" (the raw
    /// values), "isRequired", "message" and "action"; empty when none is pending.
    Q_PROPERTY(QVariantMap pendingPermission READ pendingPermission NOTIFY pendingPermissionChanged FINAL)
    /// The consent to record clicks, scrolls and keys is being asked: the root view shows the question
    /// and hands the answer to answerInputConsent().
    Q_PROPERTY(bool isAskingInputConsent READ isAskingInputConsent NOTIFY isAskingInputConsentChanged FINAL)

public:
    /// Keeps the consent in `store`; the pending summary follows the toggles of `sources` (which
    /// outlives this object). Applies the stored consent.
    AppPermissions(std::shared_ptr<PreferenceStore> store, AppSources* sources, QObject* parent = nullptr);
    ~AppPermissions() override;

    const std::vector<qv::PermissionSummary>& permissionSummaries() const { return m_permissionSummaries; }
    const qv::PermissionSnapshot& permissionSnapshot() const { return m_permissionSnapshot; }
    bool didAttemptScreenPermissionRequest() const { return m_didAttemptScreenPermissionRequest; }
    bool didAttemptAccessibilityPermissionRequest() const {
        return m_didAttemptAccessibilityPermissionRequest;
    }
    QVariantMap pendingPermission() const;
    bool isAskingInputConsent() const { return m_isAskingInputConsent; }

    // Set by the application state's refreshes and requests (and by tests); each notifies only on a change.
    void setPermissionSummaries(const std::vector<qv::PermissionSummary>& value);
    void setPermissionSnapshot(const qv::PermissionSnapshot& value);
    void setDidAttemptScreenPermissionRequest(bool value);
    void setDidAttemptAccessibilityPermissionRequest(bool value);
    /// Changes fields of `permissionSnapshot` in place; notifies every time, without a test.
    template <class Change> void changePermissionSnapshot(Change&& change) {
        change(m_permissionSnapshot);
        emit permissionSnapshotChanged();
    }

    std::optional<PermissionSummary> permissionSummary(AppPermission permission) const;
    std::optional<PermissionSummary> pendingPermissionSummary() const;

    /// Whether the user has allowed recording clicks, scrolls and keys (stored).
    bool hasInputConsent() const;
    /// Shows the consent question; harmless while it shows.
    void askInputConsent();
    /// The user's answer to the consent question: stored ("Allow" only; a refusal is asked again after a
    /// restart), and ends the waiting request. Nothing happens while no question shows.
    Q_INVOKABLE void answerInputConsent(bool allow);
    /// Closes the consent question without an answer (a sign-out): the stored consent stays as it was.
    void closeInputConsentQuestion();

signals:
    void permissionSummariesChanged();
    void permissionSnapshotChanged();
    void didAttemptScreenPermissionRequestChanged();
    void didAttemptAccessibilityPermissionRequestChanged();
    void pendingPermissionChanged();
    void isAskingInputConsentChanged();
    /// The consent question was answered, or closed unanswered (false).
    void inputConsentAnswered(bool allow);

private:
    void setIsAskingInputConsent(bool asking);
    void updatePendingPermission();

    std::shared_ptr<PreferenceStore> m_store;
    AppSources* m_sources; // not owned
    std::vector<qv::PermissionSummary> m_permissionSummaries{};
    qv::PermissionSnapshot m_permissionSnapshot{};
    bool m_didAttemptScreenPermissionRequest{false};
    bool m_didAttemptAccessibilityPermissionRequest{false};
    bool m_isAskingInputConsent{false};
    std::optional<PermissionSummary> m_lastPendingPermission{};
};

} // namespace qv
