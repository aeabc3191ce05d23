#include "capture/LineJournal.h"

#include "platform/PlatformError.h"
#include "platform/RepeatingTimer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

LineJournal::LineJournal(std::filesystem::path path, FailureHandler onWriteFailure,
                         std::chrono::milliseconds interval)
    : m_path(std::move(path))
    , m_onWriteFailure(std::move(onWriteFailure)) {
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        throw PlatformError("\"" + m_path.filename().string() +
                            "\" could not be created: " + std::strerror(errno));
    }
    struct stat created {};
    if (::fstat(m_fd, &created) == 0) {
        m_device = created.st_dev;
        m_inode = created.st_ino;
    }
    // The timer's first call comes at once and finds nothing to write.
    m_timer = std::make_unique<RepeatingTimer>("qv-journal", interval, [this] { flush(); });
}

LineJournal::~LineJournal() {
    close();
}

void LineJournal::append(const std::string& line) {
    std::lock_guard guard(m_lock);
    if (m_failed) {
        return;
    }
    m_pending += line;
    m_pending += '\n';
}

bool LineJournal::hasFailed() const {
    std::lock_guard guard(m_lock);
    return m_failed;
}

bool LineJournal::flush() {
    std::unique_lock writeGuard(m_writeLock);
    return writePending(writeGuard);
}

bool LineJournal::writePending(std::unique_lock<std::mutex>&) {
    std::string bytes;
    {
        std::lock_guard guard(m_lock);
        if (m_failed) {
            return false;
        }
        bytes.swap(m_pending);
    }
    if (m_fd < 0) {
        return bytes.empty();
    }
    std::string reason;
    // Lines written after the file was deleted or replaced would be lost with it.
    struct stat now {};
    if (::stat(m_path.c_str(), &now) != 0 || now.st_ino != m_inode || now.st_dev != m_device) {
        reason = "the file was removed while it was being written";
    }
    size_t done = 0;
    while (reason.empty() && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reason = std::strerror(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (reason.empty()) {
        return true;
    }
    {
        std::lock_guard guard(m_lock);
        m_failed = true;
        m_pending.clear();
    }
    if (m_onWriteFailure) {
        m_onWriteFailure(reason);
    }
    return false;
}

void LineJournal::close() {
    if (m_timer) {
        m_timer->cancel(); // a flush in progress is waited for
        m_timer.reset();
    }
    std::unique_lock writeGuard(m_writeLock);
    if (m_fd < 0) {
        return;
    }
    writePending(writeGuard);
    ::close(m_fd);
    m_fd = -1;
}

void LineJournal::remove() {
    close();
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace qv
