#pragma once

#include "app/PreferenceStore.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;

namespace qv {

class CaptureTargetPickers;
class EditorWindowOpener;

/// What the program gives the application from the layers above it: the recorder window's page, the
/// capture-target pickers and overlays, and the editor that finished recordings open in. Each is
/// required; the program makes them itself, so none is looked up at run time.
struct ProgramParts {
    /// The QML page the main window shows once the user is signed in and onboarded.
    QUrl recorderPage;
    /// The window chooser, region selector, region overlay and start effect, remembering the last region
    /// in the given store.
    std::function<std::shared_ptr<CaptureTargetPickers>(std::shared_ptr<PreferenceStore>)> makePickers;
    /// The editor's opener, making its windows in the given engine.
    std::function<std::unique_ptr<EditorWindowOpener>(QQmlEngine&)> makeEditorOpener;
};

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

    /// What the command line asks for: "--help" or "-h" anywhere asks for the usage; any other argument
    /// that starts with "-" is an option the program does not know; the rest are addresses to open.
    enum class CommandLine { run, help, unknownOption };
    static CommandLine readCommandLine(int argc, char** argv);

    /// The program: the usage on "--help" (exit 0) or an unknown option (exit 2), else one instance per user
    /// (a later launch hands over its addresses and exits), crash reports outside the test harness, the
    /// delegate with its state joined to `parts`, and the main window. A part that is missing is a start-up
    /// error (exit 1 with a message).
    static int main(int argc, char** argv, const ProgramParts& parts);

signals:
    void hasCompletedOnboardingChanged();

private:
    std::shared_ptr<PreferenceStore> m_store;
    bool m_hasCompletedOnboarding = false;
};

} // namespace qv
