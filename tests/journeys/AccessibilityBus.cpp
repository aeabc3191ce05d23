#include "AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <atomic>

namespace qv::test {

namespace {

// A program busy starting a recording can be slow to answer; a reply never takes this long otherwise.
constexpr int kCallTimeoutMs = 10000;
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

// at-spi's state bits (AtspiStateType).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateShowing = 25;
constexpr int kStateVisible = 30;

QString uniqueConnectionName(const char* what) {
    static std::atomic<int> count{0};
    return QStringLiteral("qv-journey-%1-%2").arg(QLatin1String(what)).arg(++count);
}

QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// The address of the accessibility bus, as the session bus's org.a11y.Bus tells it; empty without one.
QString accessibilityBusAddress(const QString& sessionBusAddress) {
    const QString name = uniqueConnectionName("session");
    QString address;
    {
        QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, name);
        const QDBusMessage reply =
            call(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                 QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            address = reply.arguments().value(0).toString();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return address;
}

bool hasBit(const QList<uint>& states, int bit) {
    const auto word = static_cast<qsizetype>(bit / 32);
    return word < states.size() && (states[word] & (1u << (bit % 32))) != 0;
}

} // namespace

AccessibilityBus::AccessibilityBus(const QString& sessionBusAddress)
    : m_name(uniqueConnectionName("a11y"))
    , m_bus(QDBusConnection::connectToBus(accessibilityBusAddress(sessionBusAddress), m_name)) {}

AccessibilityBus::~AccessibilityBus() {
    QDBusConnection::disconnectFromBus(m_name);
}

bool AccessibilityBus::isConnected() const {
    return m_bus.isConnected();
}

std::optional<QString> AccessibilityBus::serviceOf(qint64 pid) {
    // The registry's root lists every application that joined the bus, each by its own connection.
    const QDBusMessage reply = call(m_bus, QStringLiteral("org.a11y.atspi.Registry"), kRoot, kAccessible,
                                    QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QStringList services;
    const QDBusArgument children = reply.arguments().front().value<QDBusArgument>();
    children.beginArray();
    while (!children.atEnd()) {
        QString service;
        QDBusObjectPath path;
        children.beginStructure();
        children >> service >> path;
        children.endStructure();
        services << service;
    }
    children.endArray();
    for (const QString& service : services) {
        const QDBusMessage owner = call(
            m_bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {service});
        if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toLongLong() == pid) {
            return service;
        }
    }
    return std::nullopt;
}

std::vector<AccessibleElement> AccessibilityBus::shownElements(qint64 pid) {
    std::vector<AccessibleElement> elements;
    if (const auto service = serviceOf(pid)) {
        walk({*service, kRoot}, QString(), 0, elements);
    }
    return elements;
}

void AccessibilityBus::walk(const Node& node, const QString& window, int depth,
                            std::vector<AccessibleElement>& out) {
    AccessibleElement element;
    if (depth > 0) {
        const QDBusMessage states =
            call(m_bus, node.service, node.path, kAccessible, QStringLiteral("GetState"));
        if (states.type() != QDBusMessage::ReplyMessage || states.arguments().isEmpty()) {
            return;
        }
        const auto bits = qdbus_cast<QList<uint>>(states.arguments().front());
        // What is not shown hides what it holds.
        if (!hasBit(bits, kStateVisible) || !hasBit(bits, kStateShowing)) {
            return;
        }
        element.enabled = hasBit(bits, kStateEnabled);
        element.checked = hasBit(bits, kStateChecked);
        const QDBusMessage extents =
            call(m_bus, node.service, node.path, QStringLiteral("org.a11y.atspi.Component"),
                 QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            const QDBusArgument box = extents.arguments().front().value<QDBusArgument>();
            int x = 0, y = 0, width = 0, height = 0;
            box.beginStructure();
            box >> x >> y >> width >> height;
            box.endStructure();
            element.extents = QRect(x, y, width, height);
        }
        const QDBusMessage name =
            call(m_bus, node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
        if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty()) {
            element.name = name.arguments().front().value<QDBusVariant>().variant().toString();
        }
        const QDBusMessage role =
            call(m_bus, node.service, node.path, kAccessible, QStringLiteral("GetRoleName"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()) {
            element.role = role.arguments().front().toString();
        }
        element.window = depth == 1 ? element.name : window;
        if (!element.extents.isEmpty()) {
            out.push_back(element);
        }
    }
    const QDBusMessage reply =
        call(m_bus, node.service, node.path, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    std::vector<Node> children;
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        children.push_back(child);
    }
    list.endArray();
    for (const Node& child : children) {
        walk(child, element.window, depth + 1, out);
    }
}

} // namespace qv::test
