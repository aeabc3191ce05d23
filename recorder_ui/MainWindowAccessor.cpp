#include "recorder_ui/MainWindowAccessor.h"

#include <QPointer>
#include <QQuickWindow>

namespace qv {

MainWindowAccessor::MainWindowAccessor(QQuickItem* parent)
    : QQuickItem(parent) {}

void MainWindowAccessor::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        resolve();
    }
}

void MainWindowAccessor::resolve() {
    QQuickWindow* current = window();
    if (!current) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<MainWindowAccessor>(this), target = QPointer<QQuickWindow>(current)] {
            // Only the window the item is still in is reported.
            if (!self || !target || self->window() != target) {
                return;
            }
            emit self->resolved(target);
        },
        Qt::QueuedConnection);
}

} // namespace qv
