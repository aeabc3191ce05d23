#pragma once

// Helpers shared by the application tests: one Qt application object for the process, a temporary
// preference store, an in-memory sign-in session store and a state built over them.

#include "app/AppState.h"
#include "app/PreferenceStore.h"
#include "tests/web/MemorySessionStore.h"
#include "web/AuthSessionStore.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv::test {

/// The process's application object: a QApplication in the UI tests (fonts, windows), else a
/// QCoreApplication, so the unit tests need no display.
inline QCoreApplication& application() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
#ifdef QV_APP_UI_TESTS
        new QApplication(argc, argv); // lives until the process ends
#else
        new QCoreApplication(argc, argv);
#endif
    }
    return *QCoreApplication::instance();
}

/// Runs the event loop until `done` holds or `limit` passes; returns whether `done` held.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    application();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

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

} // namespace qv::test
