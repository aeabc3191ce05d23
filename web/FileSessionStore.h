#pragma once

#include "web/AuthSessionStore.h"

#include <QString>

namespace qv {

/// The session in an owner-only file: the fallback of SecretSessionStore where no Secret Service runs.
/// The file is created with mode 0600 inside its own folder, which is kept at mode 0700, written to a
/// temporary file and renamed over the old one. Neither a symbolic link (for the file or its folder) nor
/// anything owned by someone else is used, and only a regular file is read (opened without blocking, so
/// a FIFO in its place cannot hold the caller). Calls are synchronous: a local file answers at once.
class FileSessionStore {
public:
    explicit FileSessionStore(QString filePath = defaultFilePath());

    /// "<user config folder>/Quorvane/QVAuthSession" ($XDG_CONFIG_HOME, else ~/.config).
    static QString defaultFilePath();

    const QString& filePath() const noexcept { return m_filePath; }

    /// The stored bytes; none when nothing usable is stored. Never throws.
    std::optional<QByteArray> read();
    /// Throws SessionStoreError when the value could not be stored; the earlier value is then kept.
    void write(const QByteArray& data);
    /// Throws SessionStoreError when the file is there but could not be removed.
    void remove();

private:
    QString m_filePath;
};

} // namespace qv
