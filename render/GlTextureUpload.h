#pragma once

#include "platform/PixelBuffer.h"

#include <array>
#include <memory>
#include <vector>

namespace qv {

// A texture fed from BGRA pixel buffers through a ring of pixel-unpack buffers: the copy out of the
// caller's memory goes into a buffer the GPU is not reading, and the texture update reads from there
// on the GPU's own time. The bytes land as they are (B, G, R, A) and the texture swizzles red and blue
// when sampled, which works the same on desktop GL and GLES.
//
// `mipmapped` keeps a full mip chain, regenerated after each upload, so the picture filters cleanly when
// drawn smaller than its pixel size. The texture is reallocated only when the buffer's size changes.
// By default the GL implementation regenerates the chain; `setMipmapsOnCpu(true)` builds it on the
// CPU instead (2 x 2 box averages, the same filter) and uploads each level: a software rasteriser
// makes its levels by drawing each one through its full texture-sampling path, several times slower.
//
// On a software rasteriser the picture is copied straight from the caller's memory: its "GPU" is this
// CPU, so the buffers bring no overlap, and they cost three more copies of the picture (100 MiB at 4K)
// besides the stores they leave behind while a copy is pending (`setUploadsFromMemory` chooses).
//
// GL objects of the context current at creation: use and destroy it with that context current.
class GlTextureUpload {
public:
    explicit GlTextureUpload(bool mipmapped);
    ~GlTextureUpload();
    GlTextureUpload(const GlTextureUpload&) = delete;
    GlTextureUpload& operator=(const GlTextureUpload&) = delete;

    // Replaces the texture's picture with the buffer's; false when the buffer is empty or larger than
    // the GPU's texture size limit (the texture keeps what it had).
    bool upload(const PixelBuffer& pixels);
    // Regenerates the mip chain from level 0 (done by `upload` when mipmapped; separate for timing).
    void generateMipmaps();

    unsigned int texture() const { return m_texture; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool mipmapped() const { return m_mipmapped; }
    void setMipmapsOnCpu(bool onCpu) { m_mipmapsOnCpu = onCpu; }
    bool mipmapsOnCpu() const { return m_mipmapsOnCpu; }
    void setUploadsFromMemory(bool fromMemory) { m_direct = fromMemory; }
    bool uploadsFromMemory() const { return m_direct; }

private:
    void uploadCpuMipmaps(const PixelBuffer& pixels);

    bool m_mipmapped;
    bool m_mipmapsOnCpu = false;
    std::vector<std::unique_ptr<PixelBuffer>> m_levels; // the CPU-made levels 1…n, kept for the next upload
    unsigned int m_texture = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_direct = false; // no pixel-unpack buffers: straight from the caller's memory
    std::array<unsigned int, 3> m_buffers{};
    size_t m_next = 0;
};

} // namespace qv
