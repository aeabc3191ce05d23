#include "app/GlobalShortcut.h"

#include "platform/HostClock.h"
#include "platform/Log.h"

#include <QMetaObject>

#include <string>

namespace qv {

GlobalShortcut::GlobalShortcut(uint32_t keysym, uint16_t modifiers, QObject* parent)
    : QObject(parent)
    , m_text(QString::fromStdString(GlobalHotKey::describe(keysym, modifiers))) {
    m_hotKey = std::make_unique<GlobalHotKey>(keysym, modifiers, [this] {
        // The moment of the press on the host clock, for measuring how soon a recording begins.
        if (logEnabled(LogLevel::info)) {
            logMessage(LogLevel::info, "hotkey",
                       m_text.toStdString() + " pressed at " + std::to_string(HostClock::nowSeconds()));
        }
        // Queued to the GUI thread; the hot key's thread is joined before this object goes away, and
        // Qt drops a queued call whose receiver is gone.
        QMetaObject::invokeMethod(this, &GlobalShortcut::activated, Qt::QueuedConnection);
    });
}

GlobalShortcut::~GlobalShortcut() = default;

} // namespace qv
