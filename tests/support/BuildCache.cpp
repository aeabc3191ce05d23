#include "BuildCache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::test {

namespace {

// FNV-1a: stable across runs and builds, unlike std::hash.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            value ^= static_cast<unsigned char>(data[i]);
            value *= 1099511628211ull;
        }
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
};

std::filesystem::path cacheRoot() {
    const char* build = std::getenv("QV_BUILD_DIR");
    return std::filesystem::path(build && *build ? build : QV_TEST_BUILD_DIR) / "test-cache";
}

// Holds an exclusive flock on a file for as long as it lives; the kernel lets go if the process dies.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (m_fd < 0) {
            throw std::system_error(errno, std::generic_category(), "couldn't open " + path.string());
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(m_fd);
                throw std::system_error(error, std::generic_category(), "couldn't lock " + path.string());
            }
        }
    }
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

std::filesystem::path freshFolder(const std::filesystem::path& base, const std::string& name) {
    std::string pattern = (base / (name + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp failed for " + pattern);
    }
    return pattern;
}

} // namespace

std::string fileDigest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("couldn't read " + path.string());
    }
    Digest digest;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        digest.add(block, static_cast<std::size_t>(in.gcount()));
    }
    return digest.hex();
}

std::filesystem::path cachedFolder(const std::string& name, const std::string& inputs,
                                   const std::function<bool(const std::filesystem::path&)>& make) {
    const std::filesystem::path root = cacheRoot();
    std::filesystem::create_directories(root);
    Digest digest;
    digest.add(inputs.data(), inputs.size());
    const std::string key = name + "-" + digest.hex();
    const std::filesystem::path made = root / key;

    const FileLock lock(root / (key + ".lock"));
    if (std::filesystem::is_directory(made)) {
        return made;
    }
    const std::filesystem::path making = freshFolder(root, key + ".making");
    bool keep = false;
    try {
        keep = make(making);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(making, ec);
        throw;
    }
    if (!keep) {
        const std::filesystem::path failed = freshFolder(root, key + ".failed");
        std::filesystem::rename(making, failed / "made");
        return failed / "made";
    }
    std::filesystem::rename(making, made);
    return made;
}

} // namespace qv::test
