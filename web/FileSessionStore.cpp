#include "web/FileSessionStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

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

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return m_fd; }
    int release() noexcept { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens the session's own folder (creating it owner-only when `create`), never through a symbolic
// link: a link there could send the secret anywhere. A folder of someone else's is refused; our own is
// narrowed to the owner if it was left wider. -1 with errno set when refused.
int openFolder(const QString& folder, bool create) {
    const QByteArray name = QFile::encodeName(folder);
    if (create) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    Descriptor fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return -1;
    }
    if (info.st_uid != ::geteuid()) {
        errno = EPERM;
        return -1;
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), S_IRWXU) != 0) {
        return -1;
    }
    return fd.release();
}

} // namespace

FileSessionStore::FileSessionStore(QString filePath)
    : m_filePath(std::move(filePath)) {}

QString FileSessionStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane/QVAuthSession");
}

std::optional<QByteArray> FileSessionStore::read() {
    const QFileInfo file(m_filePath);
    const Descriptor folder(openFolder(file.absolutePath(), false));
    if (folder.get() < 0) {
        return std::nullopt;
    }
    // Without blocking: a FIFO put in the file's place would otherwise hold the read until someone
    // writes to it. Only a regular file of ours is read.
    const Descriptor fd(::openat(folder.get(), QFile::encodeName(file.fileName()).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_size > maxStoredBytes) {
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0) {
        ::fchmod(fd.get(), S_IRUSR | S_IWUSR); // someone widened it; the secret stays owner-only
    }
    QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    data.truncate(done);
    return data;
}

void FileSessionStore::write(const QByteArray& data) {
    const QFileInfo file(m_filePath);
    const Descriptor folder(openFolder(file.absolutePath(), true));
    if (folder.get() < 0) {
        fail("open folder", errno);
    }
    const QByteArray name = QFile::encodeName(file.fileName());
    QByteArray temp;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temp = name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        created = ::openat(folder.get(), temp.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (created < 0 && errno != EEXIST) {
            fail("create file", errno);
        }
    }
    if (created < 0) {
        fail("create file", EEXIST);
    }
    Descriptor fd(created);
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 || !writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temp.constData(), 0);
        fail("write file", error);
    }
    if (::close(fd.release()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temp.constData(), 0);
        fail("write file", error);
    }
    if (::renameat(folder.get(), temp.constData(), folder.get(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temp.constData(), 0);
        fail("replace file", error);
    }
}

void FileSessionStore::remove() {
    const QFileInfo file(m_filePath);
    const Descriptor folder(openFolder(file.absolutePath(), false));
    if (folder.get() < 0) {
        return; // no folder of ours, so no session of ours either
    }
    if (::unlinkat(folder.get(), QFile::encodeName(file.fileName()).constData(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        throw SessionStoreError(QStringLiteral("Quorvane couldn't remove the sign-in session (%1).")
                                    .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace qv
