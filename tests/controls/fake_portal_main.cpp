// qv-test-portal SCHEME: answers the desktop settings portal's colour-scheme question on the session bus
// (0 no preference, 1 dark, 2 light) until stdin closes. A line "N" on stdin changes the scheme and
// announces the change as the portal does. Prints "ready" once the name is owned.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString& settingsNamespace, const QString& key) {
        if (settingsNamespace == QLatin1String("org.freedesktop.appearance") &&
            key == QLatin1String("color-scheme")) {
            // Portals before version 2 wrap the value in a second variant; answer that way, as many do.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
        }
        return QDBusVariant(QVariant(QString()));
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings settings;
    settings.scheme = argc > 1 ? QString::fromLocal8Bit(argv[1]).toUInt() : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "qv-test-portal: cannot own the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t n = read(STDIN_FILENO, line, sizeof(line) - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        line[n] = '\0';
        settings.scheme = QString::fromLatin1(line).trimmed().toUInt();
        QDBusMessage changed =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(settings.scheme));
        QDBusConnection::sessionBus().send(changed);
    });
    return app.exec();
}

#include "fake_portal_main.moc"
