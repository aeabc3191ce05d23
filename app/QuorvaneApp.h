#pragma once

#include "app/PreferenceStore.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qv {

/// The application itself: the stored onboarding flag that the root view chooses by, and the program's
/// start (main()).
class QuorvaneApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates itself.")

    /// Stored under "hasCompletedOnboarding_v2" (absent reads as false). Only the onboarding's finish
    /// sets it, always to true; it is written to the store at once.
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged FINAL)

public:
    explicit QuorvaneApp(std::shared_ptr<PreferenceStore> store, QObject* parent = nullptr);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool completed);

    /// The program: one instance per user (a later launch hands over its addresses and exits), crash
    /// reports outside the test harness, the delegate with its state, and the main window, whose
    /// recorder screen shows the QML page at `recorderPage`.
    static int main(int argc, char** argv, const QUrl& recorderPage = {});

signals:
    void hasCompletedOnboardingChanged();

private:
    std::shared_ptr<PreferenceStore> m_store;
    bool m_hasCompletedOnboarding = false;
};

} // namespace qv
