#pragma once

#include "platform/AudioCaptureSource.h"
#include "platform/AudioSampleBuffer.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "platform/ScreenSource.h"
#include "platform/SerialQueue.h"
#include "x11/ContentFilter.h"
#include "x11/StreamConfiguration.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

// A live capture of a display, a region of it, or one window, on X11: our own X connection on a capture
// thread grabs through MIT-SHM at most once per frame interval, and only when XDamage reports a change
// inside the captured area; a window is read from its XComposite pixmap, so windows covering it do not
// show. Frames are scaled to the configured size and handed to the screen output's queue. A display (or
// region) captured at its own size is grabbed straight into the frames' shared memory, and a frame that
// comes back from the consumer is brought up to date by grabbing only what the damage says changed since
// it was handed out (whole grabs where that cannot be trusted or is not cheaper). With
// `captureMicrophone` the stream also owns the microphone capture (opened through the opener it was
// given, so the stream does not depend on a sound backend) and hands its buffers to the microphone
// output's queue.
//
// Threads: set up, start and stop from any one thread at a time (not from an output queue); handlers
// run on the queues given with them, which must outlive the stream. A frame is not queued while six
// earlier ones (0.1 s at 60 fps) wait on the screen queue: a busy consumer loses frames instead of piling
// them up, and a change it missed is grabbed at the first tick with room.
class ScreenCaptureStream final : public ScreenSource {
public:
    // Called on the capture thread when the stream ends by itself (X connection lost, window closed).
    using StopHandler = std::function<void(const std::string& error)>;

    ScreenCaptureStream(ContentFilter filter, StreamConfiguration configuration,
                        StopHandler didStopWithError = {}, AudioCaptureOpener openMicrophone = {});
    ~ScreenCaptureStream() override; // stops capture
    ScreenCaptureStream(const ScreenCaptureStream&) = delete;
    ScreenCaptureStream& operator=(const ScreenCaptureStream&) = delete;

    // Before `startCapture()`. Throw PlatformError when the output exists already, the configuration has
    // no usable size, or (microphone) the configuration does not capture the microphone or the stream
    // was given no way to open it.
    void addScreenOutput(FrameHandler handler, SerialQueue& queue) override;
    void addMicrophoneOutput(AudioHandler handler, SerialQueue& queue) override;

    // Connects to the X display, checks its extensions and the content, and starts the capture thread.
    // Throws PlatformError (no display, no MIT-SHM/DAMAGE/Composite, window gone, no microphone …);
    // nothing keeps running after a failure.
    void startCapture() override;
    // Stops the capture thread and the microphone and waits until every handler already queued has
    // run. Idempotent; never throws.
    void stopCapture() override;

    const ContentFilter& filter() const { return m_filter; }
    const StreamConfiguration& configuration() const { return m_configuration; }

    Statistics statistics() const override;

private:
    struct Capture;
    struct Shared;

    ContentFilter m_filter;
    StreamConfiguration m_configuration;
    StopHandler m_didStopWithError;
    AudioCaptureOpener m_openMicrophone;
    FrameHandler m_screenHandler;
    SerialQueue* m_screenQueue = nullptr;
    AudioHandler m_micHandler;
    SerialQueue* m_micQueue = nullptr;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Capture> m_capture;
};

} // namespace qv
