#pragma once

#include "model/ThumbnailResult.h"

#include <filesystem>

namespace qv {

/// A rendered clip ready to save or share: the movie file, its thumbnail, and whether the file is a
/// temporary one to delete after use (false when it is kept in the session's render cache). Qt-free.
struct ShareableExportResult {
    std::filesystem::path videoURL;
    ThumbnailResult thumbnail;
    bool shouldDeleteAfterUse = false;

    bool operator==(const ShareableExportResult&) const = default;
};

} // namespace qv
