#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QVariant>

namespace qv {

/// Follows the desktop's light or dark preference: the "color-scheme" value of the freedesktop
/// settings portal ("org.freedesktop.appearance") on the session bus, read once at start and followed
/// through the portal's change signal. 1 means dark; 2 light, and so does 0, "no preference", which the
/// desktop itself draws light; where the portal does not answer the appearance is dark.
///
/// Lives on the GUI thread; the first answer arrives asynchronously, so `isDark()` is true until then.
class ColorSchemeMonitor : public QObject {
    Q_OBJECT
public:
    /// The one monitor of the process, created and started on first use.
    static ColorSchemeMonitor& shared();

    explicit ColorSchemeMonitor(QObject* parent = nullptr);

    bool isDark() const { return m_dark; }

    /// What a portal "color-scheme" value means: 2 and 0 (no preference) are light; everything else
    /// (1 dark, anything unknown or unreadable) is dark.
    static bool isDarkScheme(const QVariant& portalValue);

signals:
    void darkChanged();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& portalValue);

    bool m_dark = true;
};

} // namespace qv
