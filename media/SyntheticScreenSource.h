#pragma once

#include "platform/AudioCaptureSource.h"
#include "platform/ScreenSource.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class LavfiSource;
class PixelBufferPool;

// A screen made of an FFmpeg lavfi test pattern, for recording where there is no desktop (tests, a
// headless machine): a moving testsrc2 picture at the asked size and frame rate. Every frame changes, so
// each one is delivered `complete`, stamped on the host clock when it is handed out, as the X11 stream
// stamps its grabs. With a microphone opener it also owns that microphone (as the X11 stream does).
//
// Threads: one capture thread of its own paces the graph; a frame is not queued while six earlier ones
// wait on the screen queue (a busy consumer loses frames, as with the X11 stream).
class SyntheticScreenSource final : public ScreenSource {
public:
    // The pattern at `width` × `height` and `framesPerSecond`.
    static std::string testPatternGraph(int width, int height, int framesPerSecond);

    // Builds the graph (BGRA output is appended). `openMicrophone` (may be empty) opens the microphone
    // `microphoneDeviceID` when a microphone output is added. Throws PlatformError when the graph cannot
    // be built.
    SyntheticScreenSource(const std::string& graph, AudioCaptureOpener openMicrophone = {},
                          std::string microphoneDeviceID = {});
    ~SyntheticScreenSource() override; // stops capture

    int width() const;
    int height() const;

    void addScreenOutput(FrameHandler handler, SerialQueue& queue) override;
    void addMicrophoneOutput(AudioHandler handler, SerialQueue& queue) override;
    // Starts the microphone (its PlatformError passes on) and the capture thread.
    void startCapture() override;
    void stopCapture() override;
    Statistics statistics() const override;

private:
    void captureLoop();

    std::unique_ptr<LavfiSource> m_source;
    std::unique_ptr<PixelBufferPool> m_pool;
    AudioCaptureOpener m_openMicrophone;
    std::string m_microphoneDeviceID;
    FrameHandler m_screenHandler;
    SerialQueue* m_screenQueue = nullptr;
    AudioHandler m_micHandler;
    SerialQueue* m_micQueue = nullptr;
    std::unique_ptr<AudioCaptureSource> m_microphone;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
    std::shared_ptr<std::atomic<int>> m_inFlight = std::make_shared<std::atomic<int>>(0);
    std::atomic<uint64_t> m_complete{0};
    std::atomic<uint64_t> m_busy{0};
    std::atomic<uint64_t> m_late{0};
};

} // namespace qv
