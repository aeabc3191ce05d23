#include "render/GlFrameReadback.h"
#include "render/RenderError.h"

#include "gl/GlContext.h"

#include <epoxy/gl.h>
#include <libyuv/convert_argb.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qv {

GlFrameReadback::GlFrameReadback(int slots)
    : m_slots(static_cast<size_t>(std::max(slots, 1))) {
    // Desktop GL reads BGRA directly; GLES promises only RGBA unless the extension says otherwise, and
    // the channel swap then happens while copying out.
    m_readsBgra =
        CurrentGlContext::api() == GlApi::openGL || epoxy_has_gl_extension("GL_EXT_read_format_bgra");
    for (Slot& slot : m_slots) {
        glGenBuffers(1, &slot.buffer);
    }
}

GlFrameReadback::~GlFrameReadback() {
    if (!CurrentGlContext::exists()) {
        return;
    }
    for (Slot& slot : m_slots) {
        if (slot.fence) {
            glDeleteSync(static_cast<GLsync>(slot.fence));
        }
        glDeleteBuffers(1, &slot.buffer);
    }
}

std::optional<GlFrameReadback::Ticket> GlFrameReadback::start(const GlRenderTarget& target) {
    if (target.width <= 0 || target.height <= 0) {
        throw std::invalid_argument("Cannot read back an empty target.");
    }
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (slot.busy) {
            continue;
        }
        const size_t size = static_cast<size_t>(target.width) * static_cast<size_t>(target.height) * 4;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        if (slot.capacity != size) {
            glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_READ);
            slot.capacity = size;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, target.width, target.height, m_readsBgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // Without a flush the fence might never reach the GPU, and a wait from another call could hang.
        glFlush();
        slot.busy = true;
        slot.width = target.width;
        slot.height = target.height;
        slot.topRowFirst = target.topRowFirst;
        return static_cast<Ticket>(i);
    }
    return std::nullopt;
}

GlFrameReadback::Slot& GlFrameReadback::slotFor(Ticket ticket) {
    if (ticket < 0 || static_cast<size_t>(ticket) >= m_slots.size() || !m_slots[ticket].busy) {
        throw std::invalid_argument("Unknown read-back ticket " + std::to_string(ticket) + ".");
    }
    return m_slots[static_cast<size_t>(ticket)];
}

bool GlFrameReadback::isReady(Ticket ticket) {
    Slot& slot = slotFor(ticket);
    GLint status = GL_UNSIGNALED;
    glGetSynciv(static_cast<GLsync>(slot.fence), GL_SYNC_STATUS, 1, nullptr, &status);
    return status == GL_SIGNALED;
}

bool GlFrameReadback::finish(Ticket ticket, PixelBuffer& out, std::chrono::nanoseconds timeout) {
    Slot& slot = slotFor(ticket);
    if (out.width() != slot.width || out.height() != slot.height) {
        throw std::invalid_argument("The read-back buffer is " + std::to_string(out.width()) + "x" +
                                    std::to_string(out.height()) + ", the frame " +
                                    std::to_string(slot.width) + "x" + std::to_string(slot.height) + ".");
    }
    const auto wait = static_cast<GLuint64>(std::max<std::chrono::nanoseconds::rep>(timeout.count(), 0));
    const GLenum result = glClientWaitSync(static_cast<GLsync>(slot.fence), GL_SYNC_FLUSH_COMMANDS_BIT, wait);
    if (result == GL_TIMEOUT_EXPIRED) {
        return false;
    }
    glDeleteSync(static_cast<GLsync>(slot.fence));
    slot.fence = nullptr;
    slot.busy = false;
    if (result == GL_WAIT_FAILED) {
        throw RenderError(RenderError::Kind::gpuFailed, "Waiting for a rendered frame failed.");
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const auto* pixels = static_cast<const uint8_t*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(slot.capacity), GL_MAP_READ_BIT));
    if (!pixels) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        throw RenderError(RenderError::Kind::gpuFailed, "The rendered frame cannot be mapped for reading.");
    }
    // A negative height makes libyuv write the rows bottom up: how a frame held in GL's own orientation
    // becomes top row first.
    const int rowBytes = slot.width * 4;
    const int height = slot.topRowFirst ? slot.height : -slot.height;
    const auto stride = static_cast<int>(out.stride());
    if (m_readsBgra) {
        libyuv::ARGBCopy(pixels, rowBytes, out.data(), stride, slot.width, height);
    } else {
        libyuv::ABGRToARGB(pixels, rowBytes, out.data(), stride, slot.width, height);
    }
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return true;
}

int GlFrameReadback::pendingCount() const {
    int count = 0;
    for (const Slot& slot : m_slots) {
        count += slot.busy ? 1 : 0;
    }
    return count;
}

} // namespace qv
