#include "TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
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

} // namespace qv::test
