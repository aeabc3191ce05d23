#include "controls/ColorSchemeMonitor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace qv {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// Older portals wrap the value of Read in a second variant; unwrap as many as there are.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.typeId() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) {
                break;
            }
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

} // namespace

ColorSchemeMonitor& ColorSchemeMonitor::shared() {
    static ColorSchemeMonitor* monitor = new ColorSchemeMonitor(); // lives until the process ends
    return *monitor;
}

ColorSchemeMonitor::ColorSchemeMonitor(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The change signal is taken as a whole message: its third argument is a variant, which a typed slot
    // cannot receive through QtDBus' string-based connection here.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kAppearanceNamespace << kColorSchemeKey;
    // Asynchronous, so a slow or absent portal never delays the first window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            apply(reply.arguments().constFirst());
        }
    });
}

bool ColorSchemeMonitor::isDarkScheme(const QVariant& portalValue) {
    const QVariant value = unwrap(portalValue);
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return !(ok && (scheme == 0 || scheme == 2));
}

void ColorSchemeMonitor::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments.at(0).toString() == kAppearanceNamespace &&
        arguments.at(1).toString() == kColorSchemeKey) {
        apply(arguments.at(2));
    }
}

void ColorSchemeMonitor::apply(const QVariant& portalValue) {
    const bool dark = isDarkScheme(portalValue);
    if (dark != m_dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

} // namespace qv
