#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// The pixel formats a camera may deliver that we decode. UVC webcams offer 720p and 1080p at full frame
// rate only as MJPEG (raw YUYV at those sizes exceeds USB 2 bandwidth and drops to a few frames per
// second), so MJPEG is preferred wherever both are offered.
enum class CameraPixelFormat {
    MJPEG,
    YUYV, // packed 4:2:2, Y0 U Y1 V (V4L2 "YUYV", FFmpeg "yuyv422")
    BGRA, // already what we hand out (the synthetic camera)
};

std::string cameraPixelFormatName(CameraPixelFormat format);

// One mode a camera offers: a pixel format at a size, with the highest frame rate it reaches there
// (0 when the device does not say).
struct CameraFormatOption {
    CameraPixelFormat pixelFormat = CameraPixelFormat::MJPEG;
    int width = 0;
    int height = 0;
    double maxFrameRate = 0;

    friend bool operator==(const CameraFormatOption&, const CameraFormatOption&) = default;
};

// The mode a camera session runs in: the size of the frames it hands out and the rate it asked for.
struct CameraFormat {
    int width = 0;
    int height = 0;
    double frameRate = 0;
    CameraPixelFormat pixelFormat = CameraPixelFormat::MJPEG;
};

// Picks the mode to capture in: a mode that keeps up with real time (24 fps or better, or a rate the
// device does not state) beats one that does not; then 1280×720, then 1920×1080, then other sizes up to
// 1920×1080 (the larger the better), then larger sizes (the smaller the better); on a tie MJPEG beats
// YUYV, and a higher frame rate wins. Nothing when `options` is empty.
std::optional<CameraFormatOption> chooseCameraFormat(const std::vector<CameraFormatOption>& options);

} // namespace qv
