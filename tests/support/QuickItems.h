#pragma once

// Finding a Qt Quick item by its object name through a window's visual tree: items a Repeater or a
// delegate makes, popups and menu entries are no QObject children of what shows them, so findChild
// misses them.

#include <QQuickItem>
#include <QString>

namespace qv::test {

/// The first item of `root`'s visual tree named `name` (only visible ones with `visibleOnly`), or null.
inline QQuickItem* findItem(QQuickItem* root, const QString& name, bool visibleOnly = false) {
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name && (!visibleOnly || root->isVisible())) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name, visibleOnly)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace qv::test
