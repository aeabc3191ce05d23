#pragma once

#include "v4l2/CameraSource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv {

class SerialQueue;

// Receives the frames of a camera session on the queue it was installed with (see
// `CameraSession::setFrameReceiver`).
class CameraFrameReceiver {
public:
    virtual ~CameraFrameReceiver() = default;
    virtual void cameraSessionDidOutput(const CameraFrame& frame) = 0;
};

// A running camera: the application's camera preview session, which it lends to the webcam recorder for
// the length of a recording. One capture thread reads and decodes the device's frames and fans each one
// out to two consumers: the latest-frame slot that a preview polls (`latestFrame()`), and one
// replaceable receiver called on a serial queue of the receiver's choosing.
//
// A frame is queued for the receiver only when the previous one has been taken up, so a receiver that
// falls behind misses frames instead of piling them up (late frames are discarded, as a camera's data
// output does).
//
// Thread-safety: every member may be called from any thread. `setFrameReceiver` returns only once no
// callback into the replaced receiver is running or will run, except that a receiver may replace itself
// from inside its own callback. Nothing throws across threads: a device that fails while running ends
// the capture thread, and `lastError()` then tells why.
class CameraSession {
public:
    // "synthetic" or "synthetic:<lavfi graph>" is the synthetic camera (default graph: 1280×720 testsrc2
    // at 30 fps); anything else is a V4L2 device path such as "/dev/video0". Opens the device and settles
    // its mode but does not start it. Throws PlatformError (no such device, busy, not a camera …).
    static std::shared_ptr<CameraSession> open(const std::string& device);

    explicit CameraSession(std::unique_ptr<CameraSource> source);
    // Stops the capture thread.
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    std::string deviceName() const { return m_deviceName; }
    // The mode the device runs in: the size of every frame handed out.
    std::optional<CameraFormat> activeFormat() const { return m_format; }

    // Starts the device and the capture thread (no effect when running). Throws PlatformError when the
    // device refuses to stream.
    void startRunning();
    // Stops the device and joins the capture thread; the receiver stays installed. Never throws.
    void stopRunning();
    bool isRunning() const;
    // Why the capture thread ended by itself (device unplugged …); nothing while it runs or after a
    // plain stop.
    std::optional<std::string> lastError() const;

    // Installs `receiver` (nullptr removes it), called on `queue` for each frame from now on. The queue
    // must outlive its use here: until this is called again, or the session is gone.
    void setFrameReceiver(CameraFrameReceiver* receiver, SerialQueue* queue);

    // The most recent frame, for a preview; nothing before the first.
    std::optional<CameraFrame> latestFrame() const;
    // Frames read from the device since creation (for tests and diagnostics).
    uint64_t frameCount() const;

private:
    struct Shared;

    void captureLoop();
    static void deliver(const std::shared_ptr<Shared>& shared, uint64_t generation, const CameraFrame& frame);

    std::unique_ptr<CameraSource> m_source;
    std::string m_deviceName;
    std::optional<CameraFormat> m_format;
    std::shared_ptr<Shared> m_shared;
    std::mutex m_runLock; // start and stop
    std::thread m_thread;
};

} // namespace qv
