// The owner-only session file, and the keyring store falling back to it where no Secret Service runs.

#include "WebTestSupport.h"

#include "web/FileSessionStore.h"
#include "web/SecretSessionStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace qv {
namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

struct FileStoreFixture : ::testing::Test {
    QTemporaryDir config;
    QString path() const { return config.filePath("Quorvane/QVAuthSession"); }
};

TEST_F(FileStoreFixture, OwnerOnlyRoundTrip) {
    FileSessionStore store(path());
    EXPECT_FALSE(store.read());
    store.write(R"({"token":"secret"})");
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(modeOf(config.filePath("Quorvane")), 0700u);
    EXPECT_EQ(store.read(), QByteArray(R"({"token":"secret"})"));

    store.write("second");
    EXPECT_EQ(store.read(), QByteArray("second"));
    EXPECT_EQ(QDir(config.filePath("Quorvane")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"QVAuthSession"})
        << "no temporary file is left";

    store.remove();
    EXPECT_FALSE(store.read());
    EXPECT_FALSE(QFile::exists(path()));
    store.remove(); // nothing there: no harm
}

TEST_F(FileStoreFixture, WidenedPermissionsAreNarrowedOnRead) {
    FileSessionStore store(path());
    store.write("x");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    EXPECT_EQ(store.read(), QByteArray("x"));
    EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(FileStoreFixture, SymbolicLinksAreNotFollowed) {
    const QString target = config.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(config.filePath("Quorvane")));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a session");
    }
    ASSERT_TRUE(QFile::link(target, path()));
    FileSessionStore store(path());
    EXPECT_FALSE(store.read());
    store.write("session");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a session")) << "the write went through the link";
    EXPECT_EQ(store.read(), QByteArray("session"));
}

TEST_F(FileStoreFixture, SymlinkedFolderIsRefused) {
    // Someone put a link where our folder goes: the session must not land wherever it points.
    const QString target = config.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    {
        QFile planted(target + "/QVAuthSession");
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    ASSERT_TRUE(QFile::link(target, config.filePath("Quorvane")));
    FileSessionStore store(path());
    EXPECT_FALSE(store.read()) << "read through the link";
    EXPECT_THROW(store.write("session"), SessionStoreError);
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"QVAuthSession"});
    QFile planted(target + "/QVAuthSession");
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("planted"));
}

TEST_F(FileStoreFixture, OurFolderIsNarrowedToTheOwner) {
    ASSERT_EQ(::mkdir(QFile::encodeName(config.filePath("Quorvane")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(config.filePath("Quorvane")).constData(), 0755), 0);
    FileSessionStore store(path());
    store.write("session");
    EXPECT_EQ(modeOf(config.filePath("Quorvane")), 0700u);
    EXPECT_EQ(store.read(), QByteArray("session"));
}

TEST_F(FileStoreFixture, AFifoIsNotReadAndDoesNotHang) {
    ASSERT_TRUE(QDir().mkpath(config.filePath("Quorvane")));
    const QByteArray fifo = QFile::encodeName(path());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    FileSessionStore store(path());
    auto reading = std::async(std::launch::async, [&] { return store.read(); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked read end so that the test can report it.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
        ADD_FAILURE() << "reading the session hung on a FIFO";
    }
    EXPECT_FALSE(reading.get());
}

TEST_F(FileStoreFixture, UnwritablePlaceThrowsAndKeepsNothing) {
    {
        // A file where the folder should be.
        QFile blocker(config.filePath("Quorvane"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    FileSessionStore store(path());
    EXPECT_THROW(store.write("x"), SessionStoreError);
    EXPECT_FALSE(store.read());
}

TEST_F(FileStoreFixture, DefaultPathIsInTheUserConfigFolder) {
    const test::ScopedEnv env("XDG_CONFIG_HOME", config.path().toStdString());
    EXPECT_EQ(FileSessionStore::defaultFilePath(), path());
}

TEST_F(FileStoreFixture, WithoutSecretServiceTheFileTakesOver) {
    test::application();
    // No session bus at all: the keyring cannot answer.
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    auto file = std::make_shared<FileSessionStore>(path());
    SecretSessionStore store(file, "QuorvaneTest", "QVAuthSession", std::chrono::seconds(20));
    test::runTask(store.write("fallback-session"));
    EXPECT_EQ(store.lastLocation(), SecretSessionStore::Location::file);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(file->read(), QByteArray("fallback-session"));
    EXPECT_EQ(test::runTask(store.read()), QByteArray("fallback-session"));
    test::runTask(store.remove());
    EXPECT_FALSE(test::runTask(store.read()));
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace
} // namespace qv
