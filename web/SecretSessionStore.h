#pragma once

#include "web/AuthSessionStore.h"
#include "web/FileSessionStore.h"

#include <QString>

#include <chrono>
#include <memory>

namespace qv {

/// The session in the freedesktop Secret Service (through QtKeychain), under the service "Quorvane" and
/// the key "QVAuthSession"; where no Secret Service answers, in the owner-only file of FileSessionStore.
///
/// Reading asks the keyring first and falls back to the file (a session stored while no keyring ran);
/// writing to the keyring removes the file; removing clears both. A keyring that is there but refuses
/// (locked and not unlocked by the user, access denied, no answer within `timeout`) is not bypassed:
/// each call then throws SessionStoreError. Whether an entry exists is asked of the Secret Service
/// itself, since QtKeychain reports a refused read as "not found" and a refused removal as done.
///
/// Calls are coroutines on the calling thread's event loop (a thread with a QCoreApplication instance);
/// the store must outlive them.
class SecretSessionStore : public AuthSessionStore {
public:
    enum class Location { none, keyring, file };

    static inline const QString defaultService = QStringLiteral("Quorvane");
    static inline const QString defaultKey = QStringLiteral("QVAuthSession");

    explicit SecretSessionStore(
        std::shared_ptr<FileSessionStore> fallback = std::make_shared<FileSessionStore>(),
        QString service = defaultService, QString key = defaultKey,
        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<void> write(QByteArray data) override;
    QCoro::Task<void> remove() override;

    /// Where the last read found its value, or the last write put it (for diagnostics and tests).
    Location lastLocation() const noexcept { return m_lastLocation; }

private:
    std::shared_ptr<FileSessionStore> m_fallback;
    QString m_service;
    QString m_key;
    std::chrono::milliseconds m_timeout;
    Location m_lastLocation = Location::none;
};

} // namespace qv
