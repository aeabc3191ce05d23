#pragma once

#include "web/AuthSessionStore.h"

#include <QString>

namespace qv {

/// The session in an owner-only file: the fallback where no Secret Service runs. The file is created
/// with mode 0600 inside a folder created with mode 0700, written to a temporary file and renamed over
/// the old one; symbolic links are not followed, and a file owned by someone else is not read.
class FileSessionStore : public AuthSessionStore {
public:
    explicit FileSessionStore(QString filePath = defaultFilePath());

    /// "<user config folder>/Quorvane/QVAuthSession" ($XDG_CONFIG_HOME, else ~/.config).
    static QString defaultFilePath();

    const QString& filePath() const noexcept { return m_filePath; }

    std::optional<QByteArray> read() override;
    void write(const QByteArray& data) override;
    void remove() override;

private:
    QString m_filePath;
};

} // namespace qv
