#include "platform/AppResources.h"

#include <mutex>
#include <string>
#include <system_error>

namespace qv {

namespace {

std::mutex g_lock;
std::filesystem::path g_override;

std::filesystem::path searchDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto folder = executable.parent_path();
        for (const auto& candidate :
             {folder / "resources", folder / ".." / "share" / "quorvane" / "resources"}) {
            if (std::filesystem::is_directory(candidate, error)) {
                return candidate.lexically_normal();
            }
        }
    }
    return std::filesystem::path(QV_SOURCE_DIR) / "resources";
}

} // namespace

std::filesystem::path appResourceDirectory() {
    std::lock_guard lock(g_lock);
    if (!g_override.empty()) {
        return g_override;
    }
    static const std::filesystem::path found = searchDirectory();
    return found;
}

std::optional<std::filesystem::path> appResourcePath(std::string_view subfolder, std::string_view name,
                                                     std::string_view extension) {
    // Names are ours, never user input; still, a name that could leave the folder finds nothing.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    auto path =
        appResourceDirectory() / std::string(subfolder) / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

void setAppResourceDirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(g_lock);
    g_override = directory;
}

} // namespace qv
