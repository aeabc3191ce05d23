#pragma once

#include <cstdint>
#include <vector>

namespace qv {

/// The JPEG thumbnail of a rendered clip with its size in whole pixels. Qt-free: the exporter produces
/// it and the share sends it (Base64 inside a data address, width and height as integers).
struct ThumbnailResult {
    std::vector<std::uint8_t> jpegData;
    int width = 0;
    int height = 0;

    bool operator==(const ThumbnailResult&) const = default;
};

} // namespace qv
