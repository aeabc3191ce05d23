#include "TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

namespace qv::test {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    const char* build = std::getenv("QV_BUILD_DIR");
    std::filesystem::path base =
        build ? std::filesystem::path(build) / "test-tmp" : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

SmallDisk::SmallDisk(std::filesystem::path path, const std::string& size)
    : m_path(std::move(path)) {
    std::filesystem::create_directories(m_path);
    const std::string options = "size=" + size;
    m_mounted = ::mount("qv-test", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!m_mounted) {
        m_error = std::strerror(errno);
    }
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        ::umount2(m_path.c_str(), MNT_DETACH);
    }
}

std::string readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace qv::test
