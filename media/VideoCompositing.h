#pragma once

#include "model/Geometry.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qv {

// The contract between a player and a custom video compositor. For every output frame the player makes
// a `VideoCompositionRequest`: the composition time, the instruction that covers it and the decoded
// frames of the source tracks that instruction names. The compositor answers every request exactly
// once, with a composed frame or an error, on a thread of its own. Output buffers come from the
// `VideoCompositionRenderContext` the player hands the compositor (and replaces when the output size
// changes).

// The base of every instruction a video composition holds. A compositor checks, with dynamic_cast,
// that it was given the kind it draws. Immutable once made; shared between threads.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction() = default;
    // The tracks whose frames the player hands over with each request.
    virtual std::vector<int> requiredSourceTrackIDs() const = 0;

protected:
    VideoCompositionInstruction() = default;
    VideoCompositionInstruction(const VideoCompositionInstruction&) = default;
    VideoCompositionInstruction(VideoCompositionInstruction&&) = default;
    VideoCompositionInstruction& operator=(const VideoCompositionInstruction&) = default;
    VideoCompositionInstruction& operator=(VideoCompositionInstruction&&) = default;
};

// Where a compositor gets its output buffers: BGRA buffers of the render size from a pool, so that
// playback does not allocate a frame's worth of memory for every frame. Thread-safe.
class VideoCompositionRenderContext {
public:
    // Sizes are rounded to whole pixels; a size below one pixel (or not finite) gives no buffers.
    explicit VideoCompositionRenderContext(Size renderSize, size_t maxIdleBuffers = 4);

    Size size() const { return m_size; }
    // A buffer for one output frame, its contents left from earlier use (the compositor overwrites
    // all of it); none when the context cannot give one.
    PixelBufferRef newPixelBuffer();

private:
    Size m_size;
    std::unique_ptr<PixelBufferPool> m_pool;
};

// One frame asked of a compositor. The completion runs once, on the thread that finishes the request,
// with either the composed frame or the error (never both); finishing a finished request does nothing.
class VideoCompositionRequest {
public:
    using Completion = std::function<void(PixelBufferRef composedFrame, std::exception_ptr error)>;

    VideoCompositionRequest(MediaTime compositionTime,
                            std::shared_ptr<const VideoCompositionInstruction> instruction,
                            std::map<int, PixelBufferRef> sourceFrames, Completion completion);

    MediaTime compositionTime() const { return m_compositionTime; }
    const VideoCompositionInstruction* videoCompositionInstruction() const { return m_instruction.get(); }
    // The decoded frame of a track for this time (BGRA, the file's stored orientation); null when the
    // player has none.
    PixelBufferRef sourceFrame(int trackID) const;

    void finishWithComposedVideoFrame(PixelBufferRef frame);
    void finishWithError(std::exception_ptr error);
    bool isFinished() const { return m_finished.load(); }

private:
    void finish(PixelBufferRef frame, std::exception_ptr error);

    MediaTime m_compositionTime;
    std::shared_ptr<const VideoCompositionInstruction> m_instruction;
    std::map<int, PixelBufferRef> m_sourceFrames;
    Completion m_completion;
    std::atomic<bool> m_finished{false};
};

} // namespace qv
