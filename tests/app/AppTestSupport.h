#pragma once

// Helpers shared by the application tests: one Qt application object for the process, a temporary
// preference store, an in-memory sign-in session store and a state built over them.

#include "app/AppState.h"
#include "app/PreferenceStore.h"
#include "platform/AccessibilityConsent.h"
#include "platform/PlatformError.h"
#include "tests/support/QtTestApplication.h"
#include "tests/web/MemorySessionStore.h"
#include "web/AuthSessionStore.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv::test {

inline AppAuthSession sampleSession(const QString& token = QStringLiteral("token-1")) {
    return AppAuthSession{
        token, QDateTime::currentDateTimeUtc().addDays(30).addMSecs(0),
        AppAuthUser{QStringLiteral("u1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada")}};
}

/// A temporary preference store file and a sign-in store; makeState() builds an AppState over them, as a
/// fresh start of the application would.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(m_dir.isValid());
    }

    // A state built outside the test harness starts a permission refresh whose probes (X server, video
    // nodes, sound server) run on the global thread pool and may outlive the state. The application
    // object here is never destroyed, so nothing else joins that pool: a probe still running when the
    // process exits races the exit-time destructors (the sound server connection's shared loop among
    // them) and crashes. Fixtures that override this call it once their states are gone.
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        // The refreshes awaiting those results resume, find their state gone and end.
        QCoreApplication::processEvents();
    }

    QString storePath() const { return m_dir.filePath(QStringLiteral("Quorvane.conf")); }

    std::unique_ptr<AppState> makeState(bool underTestHarness = true) {
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        return std::make_unique<AppState>(std::make_shared<PreferenceStore>(storePath()),
                                          AppAuthService(services), underTestHarness);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<MemorySessionStore> m_sessions = std::make_shared<MemorySessionStore>();
};

/// A state whose permission probes report what the test sets in `screen`, `camera` and `microphone`
/// (a usable screen and an answering sound server to begin with), and whose content query finds one
/// 1920 x 1080 display (or fails while `contentQueryFails`), so no X server, video node or sound server
/// is asked.
class ProbedStateFixture : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        screen.serverAnswered = true;
        screen.monitorCount = 1;
        microphone.status = SoundServerAccess::Status::answers;
        state = makeState();
        state->setPermissionProbes(probes());
    }
    void TearDown() override {
        // A refresh still in flight runs its probes on the pool, and they read this fixture.
        QThreadPool::globalInstance()->waitForDone();
        AccessibilityConsent::setGranted(false);
    }

    PermissionProbes probes() {
        PermissionProbes probes;
        probes.screen = [this] { return screen; };
        probes.camera = [this] { return camera; };
        probes.microphone = [this] { return microphone; };
        probes.content = [this] {
            if (contentQueryFails) {
                throw PlatformError("Cannot open the X display.");
            }
            ShareableContent content;
            content.displays.push_back(ShareableDisplay{0, "screen", Rect(0, 0, 1920, 1080), true});
            return content;
        };
        return probes;
    }

    // Answers the consent question once it shows.
    void answerWhenAsked(bool allow) {
        QObject::connect(
            state->permissions(), &AppPermissions::isAskingInputConsentChanged, state.get(),
            [this, allow] {
                if (state->permissions()->isAskingInputConsent()) {
                    state->permissions()->answerInputConsent(allow);
                }
            },
            Qt::QueuedConnection);
    }

    ScreenCaptureSupport screen;
    CameraAccess camera;
    SoundServerAccess microphone;
    std::atomic<bool> contentQueryFails = false;
    std::unique_ptr<AppState> state;
};

} // namespace qv::test
