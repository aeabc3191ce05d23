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

// The folder `path` (made here) with a small tmpfs of its own mounted on it (`size` as the mount option
// says it, e.g. "3m"), for writes that run out of room; unmounted when the object goes away. Mounting
// needs the right to (root): `mounted()` says whether it was, `error()` why not.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path path, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_error;
};

// The whole of a file, byte for byte; empty when it cannot be read.
std::string readTextFile(const std::filesystem::path& file);

} // namespace qv::test
