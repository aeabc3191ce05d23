#pragma once

#include "model/ThumbnailResult.h"
#include "platform/PixelBuffer.h"

#include <filesystem>
#include <optional>

namespace qv {

// The thumbnail of a finished movie file: the picture at half its duration (turned upright by the
// track's matrix), letterboxed on black to 640 × 360 and encoded as JPEG at quality 0.85. Used for
// render-cache hits and when an export's own thumbnail choice kept nothing. None when the file has no
// decodable picture or encoding fails; never throws. Blocks for one decode; any thread.
std::optional<ThumbnailResult> makeClipThumbnail(const std::filesystem::path& file);

// The picture scaled to fit `width` × `height` (whole pixels) and centred on opaque black. None for an
// empty picture or canvas.
PixelBufferRef letterboxedClipImage(const PixelBuffer& image, double width, double height);

} // namespace qv
