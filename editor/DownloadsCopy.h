#pragma once

#include <QDateTime>

#include <filesystem>
#include <optional>

namespace qv {

// The user's Downloads folder: $XDG_DOWNLOAD_DIR when it is set to an absolute path (as xdg-user-dir
// reads it), else the desktop's download location. Created when missing. Throws
// std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path downloadsFolder();

// Copies `file` into `destination` (none: the Downloads folder) as "quorvane-" + `date` as
// "yyyy-MM-dd-HHmmss" (local time) + the file's extension ("mp4" when it has none); while that name is
// taken, "-2", "-3", … are appended to the base name. The copy never replaces an existing file, also when
// another process takes the name at the same moment. Returns the copy's path; throws
// std::filesystem::filesystem_error when the copy fails (no partial copy is left).
std::filesystem::path saveRecordingCopyToDownloads(const std::filesystem::path& file,
                                                   const std::optional<std::filesystem::path>& destination,
                                                   const QDateTime& date);

} // namespace qv
