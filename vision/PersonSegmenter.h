#pragma once

#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A soft person matte at the segmenter's own resolution (often smaller than the frame, with the frame's
// aspect): one byte per pixel, rows top to bottom, tightly packed; 255 is the person, 0 the background.
// A frame without a person gives a mask that is 0 everywhere.
struct PersonMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    PersonMask() = default;
    PersonMask(int w, int h, uint8_t value = 0)
        : width(w)
        , height(h)
        , pixels(static_cast<size_t>(w) * static_cast<size_t>(h), value) {}
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint8_t* row(int y) const {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// Finds the people in consecutive frames of one camera stream. Implementations may carry state from
// frame to frame (tracking, smoothing), so one segmenter serves one stream, on one thread at a time.
// Never throws from `personMask`: a failure is an empty result.
class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;

    // What the segmenter is, for people ("face and upper-body detection", "ONNX model foo.onnx").
    virtual std::string description() const = 0;

    // The person matte of `frame` (opaque BGRA) captured at `time`; nothing when segmentation failed.
    virtual std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime time) = 0;
};

// Which segmenter to make: an ONNX model when `modelPath` is set, else the built-in detector-driven
// head-and-shoulders matte (`CascadePersonSegmenter`).
struct PersonSegmenterOptions {
    std::filesystem::path modelPath;
};

// Throws PlatformError when the model (or, for the default, OpenCV's detector files from the package
// opencv-data) cannot be loaded.
std::unique_ptr<PersonSegmenter> makePersonSegmenter(const PersonSegmenterOptions& options = {});

} // namespace qv
