#include "export/SessionExportGuard.h"

#include "export/SessionAssetComposerError.h"

#include <map>
#include <mutex>
#include <thread>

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

} // namespace

SessionExportGuard::SessionExportGuard(const std::filesystem::path& sessionDirectory)
    : m_key(keyFor(sessionDirectory)) {
    std::lock_guard lock(registryLock());
    Holder& holder = registry()[m_key];
    if (holder.depth > 0 && holder.thread != std::this_thread::get_id()) {
        throw SessionAssetComposerError::exportFailed("Quorvane is already exporting this recording.");
    }
    holder.thread = std::this_thread::get_id();
    ++holder.depth;
}

SessionExportGuard::~SessionExportGuard() {
    std::lock_guard lock(registryLock());
    auto it = registry().find(m_key);
    if (it != registry().end() && --it->second.depth <= 0) {
        registry().erase(it);
    }
}

} // namespace qv
