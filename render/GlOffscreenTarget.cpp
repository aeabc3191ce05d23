#include "render/GlOffscreenTarget.h"
#include "render/RenderError.h"

#include "gl/GlContext.h"

#include <epoxy/gl.h>

#include <stdexcept>
#include <string>

namespace qv {

GlOffscreenTarget::GlOffscreenTarget(int width, int height)
    : m_width(width)
    , m_height(height) {
    if (width <= 0 || height <= 0) {
        throw RenderError(RenderError::Kind::gpuFailed, "An off-screen target needs a positive size, not " +
                                                            std::to_string(width) + "x" +
                                                            std::to_string(height) + ".");
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        throw RenderError(RenderError::Kind::gpuFailed, "The GPU cannot draw frames of " +
                                                            std::to_string(width) + "x" +
                                                            std::to_string(height) + " (at most " +
                                                            std::to_string(maxSize) + " per side).");
    }
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_texture);
        throw RenderError(RenderError::Kind::gpuFailed, "The off-screen framebuffer is incomplete (status " +
                                                            std::to_string(status) + ").");
    }
}

GlOffscreenTarget::~GlOffscreenTarget() {
    if (!CurrentGlContext::exists()) {
        return;
    }
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_texture);
}

} // namespace qv
