#pragma once

#include "render/RenderScene.h"
#include "scene/FrameState.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace qv {

// The hand-over from the editor model to the GPU preview's render thread: the scene, the frame state and
// the decoded pictures of the latest frame. The model publishes on the GUI thread; the preview surface
// takes the latest on its render thread and hands it to its renderer. Pictures travel by reference (the
// decoded buffers are never written once shared), so neither side copies a frame. Thread-safe.
class SurfaceFrameHandOff {
public:
    struct Frame {
        RenderScene scene;
        std::optional<FrameState> frame;
        RenderFrameInputs inputs;
        uint64_t serial = 0; // 1, 2, … per publish; 0: nothing published yet
    };

    void publish(const RenderScene& scene, std::optional<FrameState> frame, RenderFrameInputs inputs) {
        std::lock_guard guard(m_lock);
        m_latest.scene = scene;
        m_latest.frame = std::move(frame);
        m_latest.inputs = std::move(inputs);
        ++m_latest.serial;
    }
    // The latest published frame (serial 0 before the first).
    Frame latest() const {
        std::lock_guard guard(m_lock);
        return m_latest;
    }

private:
    mutable std::mutex m_lock;
    Frame m_latest;
};

} // namespace qv
