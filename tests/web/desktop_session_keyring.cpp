// The stored session in the freedesktop Secret Service, under the harness's unlocked gnome-keyring.

#include "WebTestSupport.h"

#include "web/AppAuthService.h"
#include "web/SecretSessionStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qv {
namespace {

// What the keyring holds for the default service and key, as `secret-tool` (libsecret) finds it.
std::optional<QByteArray> keyringLookup() {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", "Quorvane", "user", "QVAuthSession"});
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

struct KeyringFixture : ::testing::Test {
    QTemporaryDir config;
    std::shared_ptr<FileSessionStore> file;

    void SetUp() override {
        test::application();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus: run under scripts/with-desktop";
        }
        file = std::make_shared<FileSessionStore>(config.filePath("Quorvane/QVAuthSession"));
        SecretSessionStore(file).remove();
    }
    void TearDown() override {
        if (file) {
            SecretSessionStore(file).remove();
        }
    }
};

TEST_F(KeyringFixture, SessionLivesInTheKeyringNotInAFile) {
    SecretSessionStore store(file);
    const QByteArray session =
        R"({"token":"t-123","expiresAt":900000000,"user":{"id":"i","email":"e","displayName":"d"}})";
    store.write(session);
    EXPECT_EQ(store.lastLocation(), SecretSessionStore::Location::keyring);
    EXPECT_FALSE(QFile::exists(file->filePath()));
    EXPECT_EQ(keyringLookup(), session);

    SecretSessionStore again(file);
    EXPECT_EQ(again.read(), session);
    EXPECT_EQ(again.lastLocation(), SecretSessionStore::Location::keyring);

    again.remove();
    EXPECT_FALSE(again.read());
    EXPECT_FALSE(keyringLookup());
}

TEST_F(KeyringFixture, SessionStoredWithoutKeyringMovesIntoIt) {
    file->write("from-the-file");
    SecretSessionStore store(file);
    EXPECT_EQ(store.read(), QByteArray("from-the-file"));
    EXPECT_EQ(store.lastLocation(), SecretSessionStore::Location::file);
    store.write("now-in-the-keyring");
    EXPECT_EQ(store.lastLocation(), SecretSessionStore::Location::keyring);
    EXPECT_FALSE(QFile::exists(file->filePath())) << "the owner-only file is gone once the keyring holds it";
    EXPECT_EQ(store.read(), QByteArray("now-in-the-keyring"));
}

TEST_F(KeyringFixture, ServiceRoundTripThroughTheKeyring) {
    AppAuthService::Services services;
    services.sessionStore = std::make_shared<SecretSessionStore>(file);
    const AppAuthService service(services);
    const AppAuthSession session{"tok", QDateTime::currentDateTimeUtc().addDays(1).addMSecs(-123),
                                 AppAuthUser{"u", "ada@example.com", "Ada"}};
    service.storeSession(session);
    const auto loaded = service.loadStoredSession();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, session.user);
    EXPECT_EQ(loaded->token, session.token);
    EXPECT_EQ(loaded->expiresAt, session.expiresAt);
    service.clearStoredSession();
    EXPECT_FALSE(service.loadStoredSession());
}

} // namespace
} // namespace qv
