#pragma once

#include "x11/GlobalHotKey.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

/// A system-wide key combination for the GUI: the X11 grab of GlobalHotKey, whose presses arrive here as
/// `activated()` on the GUI thread. The grab lasts as long as the object. GUI thread only.
class GlobalShortcut : public QObject {
    Q_OBJECT
public:
    /// Grabs the combination. Throws HotKeyTakenError when another program holds it and PlatformError
    /// when there is no X display or no such key.
    GlobalShortcut(uint32_t keysym, uint16_t modifiers, QObject* parent = nullptr);
    ~GlobalShortcut() override;

    /// How the combination is written, e.g. "Super+Shift+R".
    QString text() const { return m_text; }

signals:
    /// One press (holding the keys down gives one).
    void activated();

private:
    QString m_text;
    std::unique_ptr<GlobalHotKey> m_hotKey;
};

} // namespace qv
