#include "export/SessionExportGuard.h"

#include "export/SessionAssetComposerError.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

namespace {

struct Holder {
    std::thread::id thread;
    int depth = 0;
};

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Holder>& registry() {
    static std::map<std::string, Holder> holders;
    return holders;
}

std::string keyFor(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec) {
        key = std::filesystem::absolute(folder, ec).lexically_normal();
    }
    std::string text = key.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Waits for the exclusive lock on the session folder; -1 when it cannot be had.
int lockSessionFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SessionExportGuard::SessionExportGuard(const std::filesystem::path& sessionDirectory)
    : m_key(keyFor(sessionDirectory)) {
    {
        std::lock_guard lock(registryLock());
        Holder& holder = registry()[m_key];
        if (holder.depth > 0 && holder.thread != std::this_thread::get_id()) {
            throw SessionAssetComposerError::exportFailed("Quorvane is already exporting this recording.");
        }
        holder.thread = std::this_thread::get_id();
        if (++holder.depth > 1) {
            return; // nested: the outermost guard holds the folder's lock
        }
    }
    // Other threads of this process are refused from here on; other processes are waited for, outside the
    // registry's lock.
    m_lockFile = lockSessionFolder(m_key);
}

SessionExportGuard::~SessionExportGuard() {
    if (m_lockFile >= 0) {
        ::close(m_lockFile); // releases the lock
    }
    std::lock_guard lock(registryLock());
    auto it = registry().find(m_key);
    if (it != registry().end() && --it->second.depth <= 0) {
        registry().erase(it);
    }
}

} // namespace qv
