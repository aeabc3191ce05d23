#include "web/FileSessionStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// A stored session is a few hundred bytes; anything much larger is not ours.
constexpr qint64 maxStoredBytes = 64 * 1024;

[[noreturn]] void fail(const char* what, int error) {
    throw SessionStoreError(
        QStringLiteral("Quorvane couldn't store the sign-in session (%1: %2).")
            .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(error))));
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

FileSessionStore::FileSessionStore(QString filePath)
    : m_filePath(std::move(filePath)) {}

QString FileSessionStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane/QVAuthSession");
}

std::optional<QByteArray> FileSessionStore::read() {
    const QByteArray path = QFile::encodeName(m_filePath);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        info.st_size <= maxStoredBytes) {
        if ((info.st_mode & 077) != 0) {
            ::fchmod(fd, S_IRUSR | S_IWUSR); // someone widened it; the secret stays owner-only
        }
        QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += n;
        }
        data.truncate(done);
        result = data;
    }
    ::close(fd);
    return result;
}

void FileSessionStore::write(const QByteArray& data) {
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(folderName.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            fail("create folder", errno);
        }
    }
    QByteArray temp = QFile::encodeName(m_filePath) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0) {
        fail("create file", errno);
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.constData());
        fail("write file", error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail("write file", error);
    }
    if (::rename(temp.constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail("replace file", error);
    }
}

void FileSessionStore::remove() {
    ::unlink(QFile::encodeName(m_filePath).constData());
}

} // namespace qv
