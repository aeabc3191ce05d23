#pragma once

#include "platform/AudioSampleBuffer.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv {

class SerialQueue;

// Why a frame was delivered. Only `complete` frames carry a picture: `idle` says the captured area did
// not change since the last complete frame, `blank` that there was nothing to show (a window that is
// not mapped), `stopped` that the content went away (a closed window).
enum class FrameStatus { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// A rectangle of a picture, in its pixels.
struct PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct CapturedFrame {
    FrameStatus status = FrameStatus::complete;
    MediaTime presentationTime; // CLOCK_MONOTONIC (HostClock) at the moment of the grab
    PixelBufferRef imageBuffer; // BGRA, the configured size; null unless complete
    // Where the picture may differ from the source's previous complete frame (every change lies inside
    // it); none: anywhere (the first frame, a scaled or window picture, a source that does not track it).
    std::optional<PixelArea> changedArea;
};

// The device end of a screen recording: a live source of screen pictures (and, when it was set up to,
// of the microphone that goes with them). The X11 capture stream and the synthetic (FFmpeg lavfi)
// screen implement it; the display recorder drives one without knowing which.
//
// Contract: the outputs are added before `startCapture()`, each once; their handlers run on the queues
// given with them, which must outlive the source, one call at a time in capture order. `startCapture`
// throws PlatformError with a sentence a person can act on, and leaves nothing running when it does.
// `stopCapture()` returns once no handler runs or will run (what was already queued has run); it is
// idempotent and never throws. Set up, start and stop from one thread at a time, never from an output
// queue.
class ScreenSource {
public:
    using FrameHandler = std::function<void(const CapturedFrame&)>;
    using AudioHandler = std::function<void(const AudioSampleBuffer&)>;

    // Counters since start, for diagnostics and benchmarks.
    struct Statistics {
        uint64_t completeFrames = 0; // grabbed and queued
        uint64_t idleFrames = 0;     // nothing changed
        uint64_t busySkips = 0;      // a change that was not grabbed because the queue was full
        uint64_t lateTicks = 0;      // frame intervals missed because the thread ran late
        uint64_t partialGrabs = 0;   // complete frames made by grabbing only what changed
    };

    virtual ~ScreenSource() = default;

    // Throw PlatformError when the output exists already, the source has no usable size, or (microphone)
    // the source was not set up to capture one.
    virtual void addScreenOutput(FrameHandler handler, SerialQueue& queue) = 0;
    virtual void addMicrophoneOutput(AudioHandler handler, SerialQueue& queue) = 0;

    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;

    virtual Statistics statistics() const = 0;
};

} // namespace qv
