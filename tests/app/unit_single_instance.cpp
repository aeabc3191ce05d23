#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>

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
