#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using test::application;
using test::processUntil;

// A later launch runs in another process; here on another thread, with the first instance's event
// loop turning on this one.
SingleInstance::Role launchSecond(const QString& path, const QStringList& arguments,
                                  std::chrono::milliseconds answerTimeout = std::chrono::seconds(15)) {
    auto result = std::async(std::launch::async, [path, arguments, answerTimeout] {
        SingleInstance second(path, answerTimeout);
        return second.handOverOrListen(arguments);
    });
    processUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    return result.get();
}

TEST(SingleInstance, ALaterLaunchHandsItsAddressesToTheFirst) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    SingleInstance first(path);
    ASSERT_EQ(first.handOverOrListen({}), SingleInstance::Role::first) << "nobody runs yet";
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    EXPECT_EQ(
        launchSecond(path, {QStringLiteral("quorvane://new-recording"), QStringLiteral("quorvane://x")}),
        SingleInstance::Role::handedOver);
    ASSERT_TRUE(processUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("quorvane://new-recording"), QStringLiteral("quorvane://x")}));

    EXPECT_EQ(launchSecond(path, {}), SingleInstance::Role::handedOver);
    ASSERT_TRUE(processUntil([&] { return received.count() == 2; }));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty()) << "a plain launch";
}

TEST(SingleInstance, AStaleSocketIsReplaced) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    {
        // An instance that went away without cleaning up leaves its socket file behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(path));
    }
    SingleInstance first(path);
    EXPECT_EQ(first.handOverOrListen({}), SingleInstance::Role::first);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    EXPECT_EQ(launchSecond(path, {QStringLiteral("quorvane://")}), SingleInstance::Role::handedOver);
    EXPECT_TRUE(processUntil([&] { return received.count() == 1; }));
}

// An instance that accepts the connection but does not answer still runs: the later launch must not take
// its socket over (two instances would run) and reports that instead.
TEST(SingleInstance, ABusyInstanceIsNotReplaced) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(path));
    EXPECT_EQ(launchSecond(path, {QStringLiteral("quorvane://")}, std::chrono::milliseconds(300)),
              SingleInstance::Role::notAnswering);
    EXPECT_TRUE(busy.isListening());
    EXPECT_TRUE(QFile::exists(path));
}

// A connected AF_UNIX socket to `path` (the way a peer reaches the running instance), or -1.
int connectLocal(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openFiles() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Peers that never finish their message: the running instance hears a few at a time, each for a limited
// time, so they neither pile up open files nor keep a later launch out.
TEST(SingleInstance, PeersThatNeverFinishAreCappedAndTimedOut) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    SingleInstance first(path);
    ASSERT_EQ(first.handOverOrListen({}), SingleInstance::Role::first);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const int before = openFiles();
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(connectLocal(path));
        ASSERT_GE(silent.back(), 0);
        if (i % 8 == 7) {
            processUntil([] { return false; }, std::chrono::milliseconds(50));
        }
    }
    // The test's own 40 ends, and at most the instance's few (one evicted may still be on its way out).
    EXPECT_TRUE(processUntil([&] { return openFiles() - before <= 40 + SingleInstance::kMaximumPeers + 2; }))
        << openFiles() - before << " files open";

    EXPECT_EQ(launchSecond(path, {QStringLiteral("quorvane://new-recording")}),
              SingleInstance::Role::handedOver);
    ASSERT_TRUE(processUntil([&] { return received.count() == 1; }));

    // The last silent peers are closed once their time is up.
    std::atomic<bool> closed = false;
    std::thread reader([&, fd = silent.back()] {
        char byte = 0;
        ::recv(fd, &byte, 1, 0);
        closed = true;
    });
    EXPECT_TRUE(processUntil([&] { return closed.load(); }, std::chrono::seconds(60)));
    if (!closed) {
        ::shutdown(silent.back(), SHUT_RDWR);
    }
    reader.join();
    for (const int fd : silent) {
        ::close(fd);
    }
}

// A runtime folder whose path is too long for a socket: the first instance says that it cannot listen and
// runs on; a later launch finds it running all the same, says so, and does not start.
TEST(SingleInstance, ASocketPathTooLongStillKeepsOneInstance) {
    application();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString(120, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/quorvane.socket");
    SingleInstance first(path);
    ASSERT_EQ(first.handOverOrListen({}), SingleInstance::Role::first);
    EXPECT_FALSE(first.listenError().isEmpty()) << "the socket was made after all";

    auto later = std::async(std::launch::async, [path] {
        SingleInstance second(path, std::chrono::seconds(2));
        const SingleInstance::Role role = second.handOverOrListen({QStringLiteral("quorvane://")});
        return std::pair{role, second.roleMessage(role)};
    });
    processUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                 std::chrono::seconds(30));
    const auto [role, message] = later.get();
    EXPECT_EQ(role, SingleInstance::Role::unreachable);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Quorvane is already running"))) << message.toStdString();
}

// A lock left by an instance that is gone does not stand in the way.
TEST(SingleInstance, ALockOfAnInstanceThatIsGoneIsTakenOver) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    {
        QProcess gone;
        gone.start(QStringLiteral("true"));
        ASSERT_TRUE(gone.waitForStarted());
        const qint64 pid = gone.processId();
        ASSERT_TRUE(gone.waitForFinished());
        QFile lock(path + QStringLiteral(".running"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    SingleInstance first(path);
    EXPECT_EQ(first.handOverOrListen({}), SingleInstance::Role::first);
    EXPECT_TRUE(first.listenError().isEmpty());
}

// Links longer than the running instance takes: the later launch says so instead of "did not answer",
// and a peer that sends that much anyway is told so too.
TEST(SingleInstance, LinksTooLongAreRefusedWithTheReason) {
    application();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.socket"));
    SingleInstance first(path);
    ASSERT_EQ(first.handOverOrListen({}), SingleInstance::Role::first);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const QString link =
        QStringLiteral("quorvane://") + QString(SingleInstance::kMaximumMessage, QLatin1Char('a'));
    EXPECT_EQ(launchSecond(path, {link}), SingleInstance::Role::refused);
    EXPECT_TRUE(
        SingleInstance(path).roleMessage(SingleInstance::Role::refused).contains(QStringLiteral("64 KiB")));

    std::string answer;
    std::atomic<bool> done = false;
    std::thread peer([&] {
        const int fd = connectLocal(path);
        const std::string message(SingleInstance::kMaximumMessage + 100, 'a');
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char buffer[64];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(processUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    peer.join();
    EXPECT_EQ(answer, "too-long");
    EXPECT_EQ(received.count(), 0);
}

TEST(DeepLink, KeyTable) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"quorvane://new-recording", "new-recording"},
        {"QUORVANE://New-Recording/", "new-recording"},
        {"quorvane:/new-recording", "new-recording"},
        {"quorvane:///new-recording//", "new-recording"},
        {"quorvane://", ""},
        {"quorvane:", ""},
        {"quorvane://open/clip/42?x=1#y", "open/clip/42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDelegate::deepLinkKey(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.key))
            << c.url;
    }
}

} // namespace
} // namespace qv
