#include "platform/PixelBuffer.h"

#include <cstring>
#include <stdexcept>

namespace qv {

namespace {
size_t alignedStride(int width) {
    return (static_cast<size_t>(width) * 4 + 63) / 64 * 64;
}
} // namespace

PixelBuffer::PixelBuffer(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_stride(alignedStride(width)) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
        throw std::invalid_argument("pixel buffer size out of range");
    }
    m_pixels.resize(m_stride * static_cast<size_t>(height));
    m_data = m_pixels.data();
}

PixelBuffer::PixelBuffer(int width, int height, size_t stride, uint8_t* pixels, std::function<void()> release)
    : m_width(width)
    , m_height(height)
    , m_stride(stride)
    , m_data(pixels)
    , m_release(std::move(release)) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768 || !pixels ||
        stride < static_cast<size_t>(width) * 4 || stride % 64 != 0) {
        throw std::invalid_argument("outside pixel memory out of range");
    }
}

PixelBuffer::~PixelBuffer() {
    if (m_release) {
        m_release();
    }
}

void PixelBuffer::fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    const uint8_t px[4] = {b, g, r, a};
    for (int y = 0; y < m_height; ++y) {
        uint8_t* p = row(y);
        for (int x = 0; x < m_width; ++x) {
            std::memcpy(p + x * 4, px, 4);
        }
    }
}

std::shared_ptr<PixelBuffer> PixelBuffer::copy() const {
    auto out = std::make_shared<PixelBuffer>(m_width, m_height);
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(out->row(y), row(y), static_cast<size_t>(m_width) * 4);
    }
    return out;
}

PixelBufferPool::PixelBufferPool(int width, int height, size_t maxIdle)
    : m_width(width)
    , m_height(height)
    , m_shared(std::make_shared<Shared>()) {
    m_shared->maxIdle = maxIdle;
}

PixelBufferPool::~PixelBufferPool() {
    std::lock_guard guard(m_shared->lock);
    m_shared->alive = false;
    m_shared->idle.clear();
}

PixelBufferRef PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard guard(m_shared->lock);
        if (!m_shared->idle.empty()) {
            buffer = std::move(m_shared->idle.back());
            m_shared->idle.pop_back();
        }
    }
    if (!buffer) {
        buffer = std::make_unique<PixelBuffer>(m_width, m_height);
    }
    // The deleter holds the pool's shared state weakly, so a buffer released after the pool is gone
    // is freed instead of returned.
    std::weak_ptr<Shared> weak = m_shared;
    return PixelBufferRef(buffer.release(), [weak](PixelBuffer* released) {
        std::unique_ptr<PixelBuffer> owned(released);
        if (auto shared = weak.lock()) {
            std::lock_guard guard(shared->lock);
            if (shared->alive && shared->idle.size() < shared->maxIdle) {
                shared->idle.push_back(std::move(owned));
            }
        }
    });
}

size_t PixelBufferPool::idleCount() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->idle.size();
}

} // namespace qv
