#pragma once

// Running the real program in the UI tests: as a user of its own (private configuration, data, state and
// runtime folders), started until its window is there, clicked as a person would, and stopped.

#include "AppTestSupport.h"
#include "tests/support/DesktopTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qv::test {

/// The desktop's environment for a program that runs as a user of its own: configuration, data, state and
/// a runtime folder (its single-instance socket) under `home`, each readable by the owner only, and the
/// harness's switch for in-process tests taken out. Fails the test when a folder cannot be made.
inline void makePrivateUser(const QTemporaryDir& home, QProcessEnvironment& environment) {
    ASSERT_TRUE(home.isValid());
    environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(name).toLower());
        ASSERT_TRUE(QDir().mkpath(path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(name), path);
    }
    environment.remove(QStringLiteral("QUORVANE_TEST_HARNESS"));
}

/// Names the harness's sound server in `environment` (unless it names one already): a program with a
/// private runtime folder would not find it there.
inline void nameSoundServer(QProcessEnvironment& environment) {
    if (!environment.contains(QStringLiteral("PULSE_SERVER"))) {
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") +
                                                               qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                                               QStringLiteral("/pulse/native"));
    }
}

/// A test of the program run as a user of its own (m_home, m_environment); the program started by
/// startQuorvane() is stopped after each test.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_NO_FATAL_FAILURE(makePrivateUser(m_home, m_environment));
    }
    void TearDown() override { stopProcess(m_quorvane); }

    /// Starts the program with `arguments` in m_environment, its output on the test's; its window's
    /// number once it shows, empty (and a failure) when it does not within 90 s.
    QString startQuorvane(const QStringList& arguments = {}) {
        m_quorvane = std::make_unique<QProcess>();
        m_quorvane->setProcessEnvironment(m_environment);
        m_quorvane->setProcessChannelMode(QProcess::ForwardedChannels);
        m_quorvane->start(QStringLiteral(QV_QUORVANE), arguments);
        EXPECT_TRUE(m_quorvane->waitForStarted(10000));
        const auto id =
            findWindow(QStringLiteral("Quorvane"), m_quorvane->processId(), std::chrono::seconds(90));
        EXPECT_TRUE(id.has_value()) << "no window titled Quorvane";
        return id.value_or(QString());
    }

    /// Clicks at (x, y) of the window, raised and focused first, as a person would.
    static void click(const QString& id, int x, int y) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        const auto g = windowGeometry(id);
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(g.x + x), QString::number(g.y + y),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    /// Clicks until `reached` holds within 2 s of a click (a click can be lost while the window manager is
    /// still placing or focusing the window); whether it did within `limit`.
    static bool clickUntil(const QString& id, int x, int y, const std::function<bool()>& reached,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return waitFor(
            [&] {
                click(id, x, y);
                return waitFor(reached, std::chrono::seconds(2));
            },
            limit);
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_quorvane;
};

} // namespace qv::test
