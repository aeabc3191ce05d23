#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

// The application's own resource files (painting images, sounds, fonts), looked up by name.
//
// The folder is, in this order: the one set with setAppResourceDirectory; "resources" beside the
// executable; "../share/quorvane/resources" from the executable's folder (an installed tree); the
// source tree's "resources" (a developer build run from its build folder). Thread-safe.
std::filesystem::path appResourceDirectory();

// The file `subfolder/name.extension` in the resource folder; none when it does not exist.
std::optional<std::filesystem::path> appResourcePath(std::string_view subfolder, std::string_view name,
                                                     std::string_view extension);

// Overrides the folder for the rest of the process (an empty path restores the search above).
void setAppResourceDirectory(const std::filesystem::path& directory);

} // namespace qv
