#include "media/VideoCompositing.h"

#include <cmath>
#include <utility>

namespace qv {

namespace {

// Beyond this a side is no video frame but a mistake; the pool would try to allocate it.
constexpr double kMaximumSide = 16384;

bool drawableSide(double pixels) {
    return std::isfinite(pixels) && pixels >= 1 && pixels <= kMaximumSide;
}

} // namespace

VideoCompositionRenderContext::VideoCompositionRenderContext(Size renderSize, size_t maxIdleBuffers)
    : m_size(renderSize) {
    const double w = std::round(renderSize.width);
    const double h = std::round(renderSize.height);
    if (drawableSide(w) && drawableSide(h)) {
        m_pool = std::make_unique<PixelBufferPool>(static_cast<int>(w), static_cast<int>(h), maxIdleBuffers);
    }
}

PixelBufferRef VideoCompositionRenderContext::newPixelBuffer() {
    return m_pool ? m_pool->acquire() : nullptr;
}

VideoCompositionRequest::VideoCompositionRequest(
    MediaTime compositionTime, std::shared_ptr<const VideoCompositionInstruction> instruction,
    std::map<int, PixelBufferRef> sourceFrames, Completion completion)
    : m_compositionTime(compositionTime)
    , m_instruction(std::move(instruction))
    , m_sourceFrames(std::move(sourceFrames))
    , m_completion(std::move(completion)) {}

PixelBufferRef VideoCompositionRequest::sourceFrame(int trackID) const {
    const auto it = m_sourceFrames.find(trackID);
    return it == m_sourceFrames.end() ? nullptr : it->second;
}

void VideoCompositionRequest::finishWithComposedVideoFrame(PixelBufferRef frame) {
    finish(std::move(frame), nullptr);
}

void VideoCompositionRequest::finishWithError(std::exception_ptr error) {
    finish(nullptr, std::move(error));
}

void VideoCompositionRequest::finish(PixelBufferRef frame, std::exception_ptr error) {
    if (m_finished.exchange(true)) {
        return;
    }
    if (m_completion) {
        m_completion(std::move(frame), std::move(error));
    }
}

} // namespace qv
