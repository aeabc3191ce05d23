#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// A picture in memory: 8-bit BGRA (byte order B, G, R, A), rows top to bottom, `stride` bytes apart
// (at least width * 4, rounded up to 64 bytes so SIMD converters may read whole rows). Whether the colour
// is premultiplied is the producer's word: captured screens and decoded video are opaque, so it does not
// matter there; cursor images and compositor output are premultiplied.
//
// Buffers are shared by reference (`PixelBufferRef`); a buffer's pixels may be written only by whoever
// holds the sole reference (e.g. the producer before handing it out). A buffer taken from a
// `PixelBufferPool` goes back to the pool when its last reference is dropped, from any thread.
class PixelBuffer {
public:
    PixelBuffer(int width, int height);
    // A picture in memory that someone else owns (a shared-memory segment the X server grabs into):
    // `pixels` stays valid until `release` runs, when this buffer is destroyed. `stride` must be a
    // multiple of 64 of at least width * 4.
    PixelBuffer(int width, int height, size_t stride, uint8_t* pixels, std::function<void()> release);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t stride() const { return m_stride; }
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    uint8_t* row(int y) { return m_data + static_cast<size_t>(y) * m_stride; }
    const uint8_t* row(int y) const { return m_data + static_cast<size_t>(y) * m_stride; }
    size_t byteCount() const { return m_stride * static_cast<size_t>(m_height); }

    // Sets every pixel to one BGRA value.
    void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a);
    // A deep copy (a new, unpooled buffer).
    std::shared_ptr<PixelBuffer> copy() const;

private:
    int m_width;
    int m_height;
    size_t m_stride;
    std::vector<uint8_t> m_pixels;
    uint8_t* m_data = nullptr; // m_pixels, or the outside memory
    std::function<void()> m_release;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// A pool of equally sized buffers, so that a 60 fps stream does not allocate a frame's worth of memory
// sixty times a second. `acquire` hands out a free buffer or makes a new one; at most `maxIdle` returned
// buffers are kept. Thread-safe; buffers may outlive the pool (they are then simply freed).
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, size_t maxIdle = 8);
    ~PixelBufferPool();

    int width() const { return m_width; }
    int height() const { return m_height; }
    PixelBufferRef acquire();
    // Buffers currently waiting in the pool (for tests and diagnostics).
    size_t idleCount() const;

private:
    struct Shared {
        std::mutex lock;
        std::vector<std::unique_ptr<PixelBuffer>> idle;
        size_t maxIdle = 0;
        bool alive = true;
    };
    int m_width;
    int m_height;
    std::shared_ptr<Shared> m_shared;
};

} // namespace qv
