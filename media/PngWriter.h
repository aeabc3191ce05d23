#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace qv {

// Writes 8-bit straight-alpha RGBA pixels (rows top to bottom, `width` × 4 bytes each) as a PNG file with
// libpng, replacing any file at `path`. Throws PlatformError when the size is empty or does not match the
// pixels, or when the file cannot be written (a partly written file is removed). Any thread.
void writePngRgba(const std::filesystem::path& path, int width, int height,
                  std::span<const std::uint8_t> rgba);

} // namespace qv
