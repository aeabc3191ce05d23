#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv {

// GPU formats of the quad program (QuadShaderSource.h). Sizes and offsets match the std140 layouts of
// the GLSL blocks; the static_asserts below keep them so.

// One corner of a quad: 24 bytes.
struct QuadVertex {
    float position[2];   // normalised device coordinates
    float texCoord[2];   // texture coordinate of the corner
    float localCoord[2]; // (0, 0) top-left to (1, 1) bottom-right
};

// Uniforms of one draw: 80 bytes.
struct QuadUniforms {
    float tintColor[4];   // offset 0
    float quadSize[2];    // offset 16
    float padding[2];     // offset 24
    float shapeRect[4];   // offset 32
    float shapeParams[4]; // offset 48
    float effectParams[4];
};

struct ShutterSampleU {
    float crop[4];   // origin and size of the sample's crop, texture coordinates
    float weight[4]; // x: weight
};

// The shutter block: 16 samples, the count, padding; 544 bytes are handed to the GPU.
struct ShutterUniforms {
    ShutterSampleU samples[16];
    int32_t count;
    int32_t pad[3];
    int32_t reserved[4];
};

static_assert(sizeof(QuadVertex) == 24);
static_assert(sizeof(QuadUniforms) == 80);
static_assert(offsetof(QuadUniforms, quadSize) == 16);
static_assert(offsetof(QuadUniforms, shapeRect) == 32);
static_assert(offsetof(QuadUniforms, shapeParams) == 48);
static_assert(offsetof(QuadUniforms, effectParams) == 64);
static_assert(sizeof(ShutterSampleU) == 32);
static_assert(offsetof(ShutterUniforms, count) == 512);
static_assert(sizeof(ShutterUniforms) == 544);

// The four fragment functions, each linked with `quad_vertex` into one GL program.
enum class QuadPipeline { quad, shutter, shadow, cursor };

// One quad to draw: four corners in triangle-strip order (top-left, top-right, bottom-left,
// bottom-right), its uniforms, the texture on unit 0 (0 for none), and for the shutter pipeline its
// block.
struct QuadDraw {
    QuadPipeline pipeline = QuadPipeline::quad;
    std::array<QuadVertex, 4> vertices{};
    QuadUniforms uniforms{};
    unsigned int texture = 0;
    const ShutterUniforms* shutter = nullptr;
    // Reads the mip level nearest to the footprint instead of blending the two around it (half the
    // texture reads; for a software rasteriser).
    bool nearestMipLevel = false;
};

// The compiled quad program in the GL context current at creation: a GL program per fragment function
// (quad_fragment and quad_fragment_shutter once per combination of texture flag, shape kind and render
// mode, so that no pixel pays for a branch its draw does not take; `draw` picks the one matching each
// draw's uniforms), each linked when a draw first needs it (a software rasteriser spends most of a window's
// first frame compiling shaders, and a frame uses only a few of the ten), the vertex layout, two samplers
// (linear, clamped to the edge; linear between mip levels, or the nearest level for draws that ask for it)
// and the streaming buffers that carry each frame's vertices and uniforms.
//
// Use it only while that context (or one sharing its objects) is current, on one thread at a time;
// destroy it with that context current (GL names of a lost context are simply dropped by the driver).
class QuadShaderProgram {
public:
    // Compiles the vertex stage and sets up the buffers and samplers; throws RenderError (with the
    // compiler's log) when the current context cannot build them (no context, GL below 3.3 / ES 3.0, a
    // compile error).
    QuadShaderProgram();
    ~QuadShaderProgram();
    QuadShaderProgram(const QuadShaderProgram&) = delete;
    QuadShaderProgram& operator=(const QuadShaderProgram&) = delete;

    // Draws the quads in order into the bound framebuffer with the current viewport, scissor and blend
    // state. All their vertices and uniforms go to the GPU in one upload per buffer. Leaves the last
    // program, the vertex array and the sampler bound. Throws RenderError when a program a draw needs
    // cannot be compiled or linked (the draws before it are queued).
    void draw(std::span<const QuadDraw> draws);

    // The GL program that draws `draw`, linked now when no draw needed it before (throws as `draw`).
    unsigned int programFor(const QuadDraw& draw);
    unsigned int sampler() const { return m_sampler; }
    unsigned int nearestLevelSampler() const { return m_nearestLevelSampler; }

private:
    // quad_fragment: index textured * 4 + masked * 2 + ring (ring only with a mask); then
    // quad_fragment_shutter unmasked and masked, quad_fragment_shadow, quad_fragment_cursor.
    static constexpr size_t kShutterPrograms = 8;
    static constexpr size_t kShadowProgram = 10;
    static constexpr size_t kCursorProgram = 11;
    static size_t programIndex(const QuadDraw& draw);
    std::string m_header;
    unsigned int m_vertexShader = 0;
    std::array<unsigned int, 12> m_programs{};
    unsigned int m_vertexArray = 0;
    unsigned int m_vertexBuffer = 0;
    unsigned int m_uniformBuffer = 0;
    unsigned int m_sampler = 0;
    unsigned int m_nearestLevelSampler = 0;
    size_t m_uniformAlignment = 256;
    std::string m_scratch;
};

} // namespace qv
