#pragma once

#include "app/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace qv {

/// The onboarding's pages after the first sign-in: a welcome page, then one page per permission that is
/// still missing, following the statuses AppState publishes; the view only draws the current page.
///
/// Leads on where the pages would otherwise stop: the welcome page finishes at once when nothing is
/// pending, "Continue" on a granted page moves on (or finishes), and a camera or microphone that this
/// system will not give can be skipped. A sign-out starts the pages afresh from the welcome page.
/// GUI thread only.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qv::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged FINAL)
    /// "welcome", or the raw value of the page's permission.
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY pageChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY pageChanged FINAL)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY pageChanged FINAL)
    /// The page's permission is optional here and will not be given: it can be skipped.
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY pageChanged FINAL)

public:
    enum class Step { welcome, screenRecording, accessibility, camera, microphone };

    explicit OnboardingFlow(QObject* parent = nullptr);

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);

    Step step() const { return m_step; }
    QString stepName() const;
    QString title() const { return m_page.title; }
    QString text() const { return m_page.text; }
    QString buttonTitle() const { return m_page.buttonTitle; }
    bool canSkip() const { return m_page.canSkip; }

    /// The view was shown: the statuses are read again, then the page follows them.
    Q_INVOKABLE void appear();
    /// The welcome page's "Continue": the first pending page, or the end when nothing is pending.
    Q_INVOKABLE void advance();
    /// A permission page's button: its permission's recovery action; "Continue" on a granted page
    /// moves on.
    Q_INVOKABLE void pressButton();
    /// Leaves a camera or microphone page that cannot be granted; the next pending page follows.
    Q_INVOKABLE void skip();

    /// The first of screen recording, accessibility, camera and microphone (that order) whose status is
    /// not granted and that was not skipped; a permission without a summary counts as not determined.
    static std::optional<Step> nextPendingStep(const std::vector<PermissionSummary>& summaries,
                                               const std::set<AppPermission>& skipped = {});
    static AppPermission permissionOf(Step step);
    static QString pageTitle(Step step);
    /// The page's text for a status; `summaryMessage` says what this system found missing.
    static QString statusText(AppPermission permission, PermissionAuthorizationStatus status,
                              const QString& summaryMessage);
    static QString buttonTitle(AppPermission permission, PermissionAuthorizationStatus status);
    static bool isSkippable(AppPermission permission, PermissionAuthorizationStatus status);

signals:
    void appStateChanged();
    void stepChanged();
    void pageChanged();
    /// Nothing is pending any more; the creator stores that the onboarding is done.
    void finished();

private:
    struct Page {
        QString title;
        QString text;
        QString buttonTitle;
        bool canSkip = false;
        bool operator==(const Page&) const = default;
    };

    PermissionAuthorizationStatus status(AppPermission permission) const;
    std::array<PermissionAuthorizationStatus, 4> statuses() const;
    void summariesChanged();
    void syncStepWithPermissions();
    void setStep(Step step);
    void finish();
    void restart();
    void updatePage();

    QPointer<AppState> m_appState;
    Step m_step = Step::welcome;
    Step m_shownStep = Step::welcome; // the step m_page was made for
    Page m_page;
    std::array<PermissionAuthorizationStatus, 4> m_lastStatuses{};
    std::set<AppPermission> m_skipped;
    QMetaObject::Connection m_summariesConnection;
    QMetaObject::Connection m_signedInConnection;
};

} // namespace qv
