#pragma once

#include "render/GlRenderTarget.h"

namespace qv {

// An off-screen colour target: an RGBA8 texture attached to a framebuffer object, in the GL context
// current at creation, which must be current whenever it is used and when it is destroyed. Holds the
// picture top row first (GlRenderTarget::topRowFirst), ready for GlFrameReadback.
class GlOffscreenTarget {
public:
    // Throws std::runtime_error when the size is not positive or the framebuffer is incomplete.
    GlOffscreenTarget(int width, int height);
    ~GlOffscreenTarget();
    GlOffscreenTarget(const GlOffscreenTarget&) = delete;
    GlOffscreenTarget& operator=(const GlOffscreenTarget&) = delete;

    GlRenderTarget target() const { return {m_framebuffer, m_width, m_height, true}; }
    unsigned int texture() const { return m_texture; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    unsigned int m_texture = 0;
    unsigned int m_framebuffer = 0;
};

} // namespace qv
