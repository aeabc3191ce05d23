#pragma once

#include "media/LavfiSource.h"
#include "v4l2/CameraSource.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

// A camera made of an FFmpeg lavfi source graph (testsrc2, smptehdbars, color …), paced to its own frame
// rate on the host clock, for tests and for machines without a camera. Each frame is stamped with the
// host time at which it is handed out, as a real camera stamps its capture time.
//
// The graph text comes from the person running the program (a command-line option), like ffmpeg's own
// "-f lavfi" input; it must be a source with no inputs that yields video.
class SyntheticCameraSource final : public CameraSource {
public:
    static constexpr const char* kDefaultGraph = "testsrc2=size=1280x720:rate=30";

    // Builds the graph (BGRA output is appended). Throws PlatformError when the graph does not parse,
    // has open inputs, or yields no video.
    explicit SyntheticCameraSource(std::string graph = kDefaultGraph);
    ~SyntheticCameraSource() override;

    std::string name() const override { return "Synthetic camera"; }
    CameraFormat format() const override { return m_format; }
    const std::string& graph() const { return m_source.graph(); }

    void startStreaming() override;
    std::optional<CameraFrame> readFrame() override;
    void interrupt() override;
    void stopStreaming() override;

private:
    LavfiSource m_source;
    CameraFormat m_format;
    bool m_streaming = false;
    bool m_ended = false;
    std::unique_ptr<PixelBufferPool> m_pool;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

} // namespace qv
