#include "render/GlTextureUpload.h"

#include "gl/GlContext.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <libyuv/scale_argb.h>

namespace qv {

GlTextureUpload::GlTextureUpload(bool mipmapped)
    : m_mipmapped(mipmapped)
    , m_direct(CurrentGlContext::isSoftwareRasteriser()) {
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

GlTextureUpload::~GlTextureUpload() {
    if (!CurrentGlContext::exists()) {
        return;
    }
    if (m_buffers[0] != 0) {
        glDeleteBuffers(static_cast<GLsizei>(m_buffers.size()), m_buffers.data());
    }
    glDeleteTextures(1, &m_texture);
}

bool GlTextureUpload::upload(const PixelBuffer& pixels) {
    const int width = pixels.width();
    const int height = pixels.height();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    if (width != m_width || height != m_height) {
        const int levels = m_mipmapped ? std::bit_width(static_cast<unsigned>(std::max(width, height))) : 1;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        int w = width;
        int h = height;
        for (int level = 0; level < levels; ++level) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        m_width = width;
        m_height = height;
    }

    const size_t size = pixels.stride() * static_cast<size_t>(height);
    void* mapped = nullptr;
    if (!m_direct) {
        if (m_buffers[0] == 0) {
            glGenBuffers(static_cast<GLsizei>(m_buffers.size()), m_buffers.data());
        }
        const size_t index = m_next;
        m_next = (m_next + 1) % m_buffers.size();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffers[index]);
        // Re-specifying the store orphans the old one if the GPU still reads it, so the map never waits.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
        mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(size),
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (mapped) {
            std::memcpy(mapped, pixels.data(), size);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pixels.stride() / 4));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (mapped) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        // A software rasteriser, or a driver that cannot map the buffer, takes the pixels straight from
        // our memory.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (m_mipmapped) {
        if (m_mipmapsOnCpu) {
            uploadCpuMipmaps(pixels);
        } else {
            generateMipmaps();
        }
    }
    return true;
}

void GlTextureUpload::uploadCpuMipmaps(const PixelBuffer& pixels) {
    // Level sizes as GL has them: each side halved and rounded down, at least 1.
    const int levels = std::bit_width(static_cast<unsigned>(std::max(m_width, m_height)));
    if (m_levels.size() != static_cast<size_t>(std::max(levels - 1, 0))) {
        m_levels.clear();
        int w = m_width;
        int h = m_height;
        for (int level = 1; level < levels; ++level) {
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            m_levels.push_back(std::make_unique<PixelBuffer>(w, h));
        }
    }
    const PixelBuffer* above = &pixels;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (size_t i = 0; i < m_levels.size(); ++i) {
        PixelBuffer& level = *m_levels[i];
        libyuv::ARGBScale(above->data(), static_cast<int>(above->stride()), above->width(), above->height(),
                          level.data(), static_cast<int>(level.stride()), level.width(), level.height(),
                          libyuv::kFilterBox);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(level.stride() / 4));
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), 0, 0, level.width(), level.height(),
                        GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        above = &level;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlTextureUpload::generateMipmaps() {
    if (!m_mipmapped || m_width <= 0) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glGenerateMipmap(GL_TEXTURE_2D);
}

} // namespace qv
