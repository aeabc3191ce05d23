#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace qv {

class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds on what an image file may cost before it is refused: a user's background image may be any
// file, and a 30000 × 30000 picture would need several gigabytes once decoded.
struct ImageDecodeLimits {
    std::uintmax_t maxFileBytes = 256u << 20;
    std::int64_t maxPixels = 100'000'000;
};

// Decodes a still image file into a BGRA buffer with premultiplied alpha, top row first. The format is
// told by the file's first bytes, not its name: JPEG, PNG, WebP, BMP, TIFF and GIF (its first frame).
// The file is read whole and handed to the matching FFmpeg decoder; no demuxer or protocol is involved,
// so a crafted name or content cannot make it open anything else. Any thread.
// Throws ImageDecodeError when the file cannot be read, is of another kind, exceeds the limits or does
// not decode.
PixelBufferRef decodeImageFile(const std::filesystem::path& path, const ImageDecodeLimits& limits = {});

// The size in pixels a picture is shown at, aspect-filled: scaled by max(width / w, height / h) and cut
// to it.
struct ImageCover {
    int width = 1;
    int height = 1;
};

// Decodes the file like decodeImageFile, but no larger than it is shown: a picture that covers `cover`
// with room to spare comes back scaled down to the smallest size that still covers it (never below
// `cover`, never above the file's own size). A JPEG is decoded straight at a half, a quarter or an eighth
// of its size where that still covers, so the full picture is never held; other kinds are decoded whole
// and scaled once, in their conversion to BGRA. Same limits and errors as decodeImageFile.
PixelBufferRef decodeImageFileToCover(const std::filesystem::path& path, const ImageCover& cover,
                                      const ImageDecodeLimits& limits = {});

} // namespace qv
