// The stored session in the freedesktop Secret Service, under the harness's gnome-keyring: stored,
// moved from the file, read without blocking the event loop, and a locked keyring whose unlock prompt
// the user dismisses. The tests use a service name of their own, so that run outside the harness they
// never touch a developer's own session.

#include "KeyringSupport.h"
#include "WebTestSupport.h"

#include "web/AppAuthService.h"
#include "web/SecretSessionStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace qv {
namespace {

using test::runTask;

const QString testService = QStringLiteral("QuorvaneTest-%1").arg(QCoreApplication::applicationPid());

// What the keyring holds for the test's service and the key, as `secret-tool` (libsecret) finds it.
std::optional<QByteArray> keyringLookup() {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", testService, "user", "QVAuthSession"});
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

struct KeyringFixture : ::testing::Test {
    QTemporaryDir config;
    std::shared_ptr<FileSessionStore> file;

    SecretSessionStore store() const { return SecretSessionStore(file, testService); }

    void SetUp() override {
        test::application();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus: run under scripts/with-desktop";
        }
        file = std::make_shared<FileSessionStore>(config.filePath("Quorvane/QVAuthSession"));
        SecretSessionStore cleared = store();
        runTask(cleared.remove());
    }
    void TearDown() override {
        if (file) {
            test::run("secret-tool", {"clear", "server", testService, "user", "QVAuthSession"});
        }
    }
};

TEST_F(KeyringFixture, SessionLivesInTheKeyringNotInAFile) {
    SecretSessionStore first = store();
    const QByteArray session =
        R"({"token":"t-123","expiresAt":900000000,"user":{"id":"i","email":"e","displayName":"d"}})";
    runTask(first.write(session));
    EXPECT_EQ(first.lastLocation(), SecretSessionStore::Location::keyring);
    EXPECT_FALSE(QFile::exists(file->filePath()));
    EXPECT_EQ(keyringLookup(), session);

    SecretSessionStore again = store();
    EXPECT_EQ(runTask(again.read()), session);
    EXPECT_EQ(again.lastLocation(), SecretSessionStore::Location::keyring);

    runTask(again.remove());
    EXPECT_FALSE(runTask(again.read()));
    EXPECT_FALSE(keyringLookup());
}

TEST_F(KeyringFixture, SessionStoredWithoutKeyringMovesIntoIt) {
    file->write("from-the-file");
    SecretSessionStore moving = store();
    EXPECT_EQ(runTask(moving.read()), QByteArray("from-the-file"));
    EXPECT_EQ(moving.lastLocation(), SecretSessionStore::Location::file);
    runTask(moving.write("now-in-the-keyring"));
    EXPECT_EQ(moving.lastLocation(), SecretSessionStore::Location::keyring);
    EXPECT_FALSE(QFile::exists(file->filePath())) << "the owner-only file is gone once the keyring holds it";
    EXPECT_EQ(runTask(moving.read()), QByteArray("now-in-the-keyring"));
}

TEST_F(KeyringFixture, KeyringCallsLeaveTheEventLoopRunning) {
    // While the keyring answers, the caller's own event loop keeps serving events: no nested loop
    // runs them (the level would show it) and the call does not hold the thread.
    SecretSessionStore keyring = store();
    runTask(keyring.write("session"));
    int levelSeen = -1;
    QTimer::singleShot(0, [&] { levelSeen = QThread::currentThread()->loopLevel(); });
    bool done = false;
    std::optional<QByteArray> read;
    const auto readAndNote = [&]() -> QCoro::Task<void> {
        read = co_await keyring.read();
        done = true;
    };
    const QCoro::Task<void> reading = readAndNote(); // the lambda outlives its coroutine
    EXPECT_FALSE(done) << "the call blocked until the keyring answered";
    EXPECT_TRUE(test::processUntil([&] { return done; }));
    EXPECT_EQ(levelSeen, 0) << "an event was served inside a nested event loop";
    EXPECT_EQ(read, QByteArray("session"));
}

TEST_F(KeyringFixture, ALockedKeyringsRefusalIsReportedAndTheSessionStays) {
    AppAuthService::Services services;
    services.sessionStore = std::make_shared<SecretSessionStore>(file, testService);
    const AppAuthService auth(services);
    const AppAuthSession session{"tok", QDateTime::currentDateTimeUtc().addDays(1),
                                 AppAuthUser{"u", "ada@example.com", "Ada"}};
    runTask(auth.storeSession(session));
    ASSERT_TRUE(keyringLookup());

    // Locked, and the user dismisses the prompt to unlock it: reading is refused (not "signed out"),
    // and so is the sign-out, which must not report success while the session is still stored.
    ASSERT_TRUE(test::lockTheKeyring());
    test::answerThePrompt(false);
    EXPECT_THROW(runTask(auth.loadStoredSession()), SessionStoreError);
    test::answerThePrompt(false);
    EXPECT_THROW(runTask(auth.signOut(std::nullopt)), SessionStoreError);
    // Storing into the locked keyring is refused without a prompt.
    EXPECT_THROW(runTask(auth.storeSession(session)), SessionStoreError);
    EXPECT_FALSE(QFile::exists(file->filePath())) << "the locked keyring was bypassed into the file";

    // Unlocked by the user: the session was there all along, and sign-out now removes it.
    test::answerThePrompt(true);
    const auto loaded = runTask(auth.loadStoredSession());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, session.token);
    runTask(auth.signOut(std::nullopt));
    EXPECT_FALSE(keyringLookup());
}

TEST_F(KeyringFixture, ServiceRoundTripThroughTheKeyring) {
    AppAuthService::Services services;
    services.sessionStore = std::make_shared<SecretSessionStore>(file, testService);
    const AppAuthService auth(services);
    const AppAuthSession session{"tok", QDateTime::currentDateTimeUtc().addDays(1).addMSecs(-123),
                                 AppAuthUser{"u", "ada@example.com", "Ada"}};
    runTask(auth.storeSession(session));
    const auto loaded = runTask(auth.loadStoredSession());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, session.user);
    EXPECT_EQ(loaded->token, session.token);
    EXPECT_EQ(loaded->expiresAt, session.expiresAt);
    runTask(auth.clearStoredSession());
    EXPECT_FALSE(runTask(auth.loadStoredSession()));
}

} // namespace
} // namespace qv
