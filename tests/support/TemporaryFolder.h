#pragma once

#include <filesystem>
#include <string>

namespace qv::test {

// A fresh, empty folder of its own (mkdtemp) under the build tree's "test-tmp" (QV_BUILD_DIR), else the
// system's temporary folder; removed with everything in it when the object goes away.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "qv-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace qv::test
