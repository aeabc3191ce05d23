#pragma once

#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "v4l2/CameraFormat.h"

#include <optional>
#include <string>

namespace qv {

// One picture from a camera: opaque BGRA at the session's size, stamped on the host clock
// (CLOCK_MONOTONIC, `HostClock`) at the moment it was captured.
struct CameraFrame {
    PixelBufferRef pixels;
    MediaTime presentationTime;
};

// The device end of a camera session: something that yields decoded frames one after another. A
// V4L2 device and the synthetic (FFmpeg lavfi) camera implement it; `CameraSession` runs one on its own
// capture thread.
//
// Contract: the constructor of an implementation opens the device and settles its mode (throwing
// `PlatformError` with a sentence a person can act on when it cannot), so `format()` is known before
// capture starts. `startStreaming`, `readFrame` and `stopStreaming` are never called concurrently (the
// session starts and stops the device around its capture thread, which alone reads); `interrupt()` may
// be called from any thread and makes a blocked `readFrame` return soon (until the next start).
class CameraSource {
public:
    virtual ~CameraSource() = default;

    // A name for people: the device's own name, or "Synthetic camera".
    virtual std::string name() const = 0;
    virtual CameraFormat format() const = 0;

    // Throws PlatformError when the device refuses to stream.
    virtual void startStreaming() = 0;
    // Blocks until the next frame. Nothing once interrupted; throws PlatformError when the device fails
    // for good (unplugged, out of memory). A frame that cannot be decoded is skipped, not reported.
    virtual std::optional<CameraFrame> readFrame() = 0;
    virtual void interrupt() = 0;
    // Ends streaming; never throws. `startStreaming` may follow again.
    virtual void stopStreaming() = 0;
};

} // namespace qv
