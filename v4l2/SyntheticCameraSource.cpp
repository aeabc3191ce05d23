#include "v4l2/SyntheticCameraSource.h"

#include "platform/HostClock.h"
#include "platform/PlatformError.h"

#include <chrono>

extern "C" {
#include <libavutil/frame.h>
}

namespace qv {

SyntheticCameraSource::SyntheticCameraSource(std::string graph)
    : m_source(graph.empty() ? std::string(kDefaultGraph) : graph, LavfiSource::Kind::video,
               "synthetic camera") {
    m_format.pixelFormat = CameraPixelFormat::BGRA;
    m_format.width = m_source.width();
    m_format.height = m_source.height();
    m_format.frameRate = m_source.frameRate();
    m_pool = std::make_unique<PixelBufferPool>(m_format.width, m_format.height, 6);
}

SyntheticCameraSource::~SyntheticCameraSource() = default;

void SyntheticCameraSource::startStreaming() {
    std::lock_guard lock(m_lock);
    m_interrupted = false;
    if (m_streaming) {
        return;
    }
    m_streaming = true;
    m_source.restartPacing();
}

std::optional<CameraFrame> SyntheticCameraSource::readFrame() {
    if (!m_streaming || m_ended) {
        return std::nullopt;
    }
    const AVFrame* frame = m_source.next(); // throws when the graph fails
    if (!frame) {
        // A source with a duration ends; a camera that ends simply delivers nothing more.
        m_ended = true;
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_interrupted; });
        return std::nullopt;
    }
    // Hand the frame out at its own time after the first one, like a camera running at its rate; a
    // machine that falls behind gets the frames late, stamped when they are handed out.
    const int64_t due = m_source.dueNanoseconds(*frame);
    {
        std::unique_lock lock(m_lock);
        const auto wait = std::chrono::nanoseconds(due - HostClock::nowNanoseconds());
        if (wait.count() > 0) {
            m_wake.wait_for(lock, wait, [this] { return m_interrupted; });
        }
        if (m_interrupted) {
            return std::nullopt;
        }
    }
    PixelBufferRef pixels = m_pool->acquire();
    LavfiSource::copyPicture(*frame, *pixels);
    return CameraFrame{std::move(pixels), HostClock::now()};
}

void SyntheticCameraSource::interrupt() {
    std::lock_guard lock(m_lock);
    m_interrupted = true;
    m_wake.notify_all();
}

void SyntheticCameraSource::stopStreaming() {
    // The graph keeps its position: a restarted synthetic camera continues its picture, as a real one
    // would show whatever is in front of it.
    std::lock_guard lock(m_lock);
    m_streaming = false;
}

} // namespace qv
