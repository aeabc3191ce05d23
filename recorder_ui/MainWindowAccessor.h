#pragma once

#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace qv {

/// An invisible item that reports the window its content lands in: each time it moves into a window,
/// and each time `resolve()` is asked for, `resolved(window)` follows on a later turn of the event loop
/// (after the pass that caused it). Whoever is connected when the report runs receives it; an item that
/// left its window (or a window that is gone) by then reports nothing.
class MainWindowAccessor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MainWindowAccessor(QQuickItem* parent = nullptr);

    /// The resolve step: when in a window, queues one report of it.
    Q_INVOKABLE void resolve();

signals:
    void resolved(QWindow* window);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
};

} // namespace qv
