#pragma once

// What an assistive technology sees of a program: the desktop's accessibility bus (at-spi2), on which
// Qt publishes every window, widget and Qt Quick item that has an accessible role, with its name, its
// states and its place on the screen. The journeys find what to click here, as a screen reader would.

#include <QDBusConnection>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace qv::test {

struct AccessibleElement {
    QString role;   // at-spi's role name: "push button", "menu item", "check box", "frame", "dialog" …
    QString name;   // the accessible name (a button's text, a window's title)
    QString window; // the name of the top-level window (frame, dialog, menu) the element is in
    QRect extents;  // on the screen, in device pixels
    bool enabled = false;
    bool checked = false;
};

class AccessibilityBus {
public:
    /// Joins the accessibility bus that the session bus at `sessionBusAddress` announces (org.a11y.Bus).
    explicit AccessibilityBus(const QString& sessionBusAddress);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool isConnected() const;

    /// Every element of process `pid` that is on screen now (visible and showing, with a non-empty
    /// place), its top-level windows included, in the order of the tree. Empty while the program has not
    /// joined the bus.
    std::vector<AccessibleElement> shownElements(qint64 pid);

private:
    struct Node {
        QString service;
        QString path;
    };
    std::optional<QString> serviceOf(qint64 pid);
    void walk(const Node& node, const QString& window, int depth, std::vector<AccessibleElement>& out);

    QString m_name;
    QDBusConnection m_bus;
};

} // namespace qv::test
