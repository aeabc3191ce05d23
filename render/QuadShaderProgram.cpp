#include "render/QuadShaderProgram.h"
#include "render/RenderError.h"

#include "gl/GlContext.h"
#include "render/QuadShaderSource.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

constexpr GLuint kQuadUniformsBinding = 1;
constexpr GLuint kShutterUniformsBinding = 2;

GLuint compileStage(GLenum stage, const std::string& source, const char* what) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(static_cast<size_t>(std::max(logLength, 1)), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        glDeleteShader(shader);
        throw RenderError(RenderError::Kind::gpuFailed,
                          std::string("The GPU shader ") + what + " does not compile: " + log);
    }
    return shader;
}

GLuint linkProgram(GLuint vertex, const std::string& header, const char* fragmentFunction,
                   const std::string& specialisation) {
    const std::string selector =
        std::string("#define QV_FRAGMENT ") + fragmentFunction + "\n" + specialisation;
    GLuint fragment =
        compileStage(GL_FRAGMENT_SHADER, quadShaderStageSource(header, selector), fragmentFunction);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(static_cast<size_t>(std::max(logLength, 1)), '\0');
        glGetProgramInfoLog(program, logLength, nullptr, log.data());
        glDeleteProgram(program);
        throw RenderError(RenderError::Kind::gpuFailed,
                          std::string("The GPU program ") + fragmentFunction + " does not link: " + log);
    }
    // GLSL 3.30 and ES 3.00 cannot say binding points in the source.
    if (GLuint block = glGetUniformBlockIndex(program, "QuadUniforms"); block != GL_INVALID_INDEX) {
        glUniformBlockBinding(program, block, kQuadUniformsBinding);
    }
    if (GLuint block = glGetUniformBlockIndex(program, "ShutterUniforms"); block != GL_INVALID_INDEX) {
        glUniformBlockBinding(program, block, kShutterUniformsBinding);
    }
    glUseProgram(program);
    if (GLint location = glGetUniformLocation(program, "texture0"); location >= 0) {
        glUniform1i(location, 0);
    }
    return program;
}

size_t alignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

QuadShaderProgram::QuadShaderProgram() {
    if (!CurrentGlContext::exists()) {
        throw RenderError(RenderError::Kind::gpuFailed, "No GL context is current.");
    }
    if (!CurrentGlContext::isSupported()) {
        throw RenderError(RenderError::Kind::gpuFailed,
                          "The GPU renderer needs OpenGL 3.3 or OpenGL ES 3.0; this is " +
                              CurrentGlContext::description() + ".");
    }
    // Errors left behind by whoever used the context before us are not ours to report.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    m_header = CurrentGlContext::glslHeader();
    m_vertexShader =
        compileStage(GL_VERTEX_SHADER, quadShaderStageSource(m_header, "#define QV_VERTEX"), "quad_vertex");

    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_uniformBuffer);
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    const auto stride = static_cast<GLsizei>(sizeof(QuadVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, texCoord)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, localCoord)));

    glGenSamplers(1, &m_sampler);
    glGenSamplers(1, &m_nearestLevelSampler);
    for (GLuint sampler : {m_sampler, m_nearestLevelSampler}) {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                            sampler == m_sampler ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    m_uniformAlignment = static_cast<size_t>(std::max(alignment, 16));
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        throw RenderError(RenderError::Kind::gpuFailed,
                          "Setting up the GPU program failed (GL error " + std::to_string(error) + ").");
    }
}

QuadShaderProgram::~QuadShaderProgram() {
    if (!CurrentGlContext::exists()) {
        return;
    }
    for (GLuint program : m_programs) {
        if (program) {
            glDeleteProgram(program);
        }
    }
    glDeleteShader(m_vertexShader);
    glDeleteVertexArrays(1, &m_vertexArray);
    glDeleteBuffers(1, &m_vertexBuffer);
    glDeleteBuffers(1, &m_uniformBuffer);
    glDeleteSamplers(1, &m_sampler);
    glDeleteSamplers(1, &m_nearestLevelSampler);
}

size_t QuadShaderProgram::programIndex(const QuadDraw& draw) {
    const QuadUniforms& u = draw.uniforms;
    // The same tests the shader makes: truncated kinds and modes, the texture flag above 0.5.
    const bool masked = static_cast<unsigned>(std::max(u.shapeParams[0], 0.0f)) == 1u;
    switch (draw.pipeline) {
    case QuadPipeline::quad: {
        const bool textured = u.shapeParams[3] > 0.5f;
        const bool ring = masked && static_cast<unsigned>(std::max(u.effectParams[0], 0.0f)) == 1u;
        return (textured ? 4 : 0) + (masked ? 2 : 0) + (ring ? 1 : 0);
    }
    case QuadPipeline::shutter:
        return kShutterPrograms + (masked ? 1 : 0);
    case QuadPipeline::shadow:
        return kShadowProgram;
    case QuadPipeline::cursor:
        return kCursorProgram;
    }
    return kShadowProgram;
}

unsigned int QuadShaderProgram::programFor(const QuadDraw& draw) {
    const size_t index = programIndex(draw);
    if (m_programs[index]) {
        return m_programs[index];
    }
    auto flags = [](bool textured, bool masked, bool ring) {
        auto word = [](bool b) { return b ? "true" : "false"; };
        return std::string("#define QV_TEXTURED ") + word(textured) + "\n#define QV_MASKED " + word(masked) +
               "\n#define QV_RING " + word(ring) + "\n";
    };
    if (index < kShutterPrograms) {
        m_programs[index] = linkProgram(m_vertexShader, m_header, "quad_fragment",
                                        flags((index & 4) != 0, (index & 2) != 0, (index & 1) != 0));
    } else if (index < kShadowProgram) {
        m_programs[index] = linkProgram(m_vertexShader, m_header, "quad_fragment_shutter",
                                        flags(true, index == kShutterPrograms + 1, false));
    } else {
        m_programs[index] =
            linkProgram(m_vertexShader, m_header,
                        index == kShadowProgram ? "quad_fragment_shadow" : "quad_fragment_cursor", "");
    }
    return m_programs[index];
}

void QuadShaderProgram::draw(std::span<const QuadDraw> draws) {
    if (draws.empty()) {
        return;
    }
    // Lay out the frame's uniforms: each draw's QuadUniforms, then its shutter block when it has one,
    // each at the context's uniform-buffer offset alignment.
    std::vector<size_t> quadOffsets(draws.size());
    std::vector<size_t> shutterOffsets(draws.size());
    size_t size = 0;
    for (size_t i = 0; i < draws.size(); ++i) {
        quadOffsets[i] = size;
        size = alignUp(size + sizeof(QuadUniforms), m_uniformAlignment);
        if (draws[i].shutter) {
            shutterOffsets[i] = size;
            size = alignUp(size + sizeof(ShutterUniforms), m_uniformAlignment);
        }
    }
    m_scratch.assign(size, '\0');
    for (size_t i = 0; i < draws.size(); ++i) {
        std::memcpy(m_scratch.data() + quadOffsets[i], &draws[i].uniforms, sizeof(QuadUniforms));
        if (draws[i].shutter) {
            std::memcpy(m_scratch.data() + shutterOffsets[i], draws[i].shutter, sizeof(ShutterUniforms));
        }
    }
    // Re-specifying the whole store each frame lets the driver hand out fresh memory instead of waiting
    // for draws of the previous frame that still read the old contents.
    glBindBuffer(GL_UNIFORM_BUFFER, m_uniformBuffer);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(size), m_scratch.data(), GL_STREAM_DRAW);

    std::vector<QuadVertex> vertices;
    vertices.reserve(draws.size() * 4);
    for (const QuadDraw& d : draws) {
        vertices.insert(vertices.end(), d.vertices.begin(), d.vertices.end());
    }
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)),
                 vertices.data(), GL_STREAM_DRAW);

    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, m_sampler);
    bool nearestLevel = false;
    // The uniform buffer was just resized for these draws: a shutter range bound by an earlier call may
    // now lie past its end, and llvmpipe (Mesa 22.3) copies every bound range at each draw, read out of
    // bounds. Shutter draws bind their own range below.
    glBindBufferBase(GL_UNIFORM_BUFFER, kShutterUniformsBinding, 0);
    GLuint current = 0;
    for (size_t i = 0; i < draws.size(); ++i) {
        const QuadDraw& d = draws[i];
        GLuint program = programFor(d);
        if (program != current) {
            glUseProgram(program);
            current = program;
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, kQuadUniformsBinding, m_uniformBuffer,
                          static_cast<GLintptr>(quadOffsets[i]), sizeof(QuadUniforms));
        if (d.shutter) {
            glBindBufferRange(GL_UNIFORM_BUFFER, kShutterUniformsBinding, m_uniformBuffer,
                              static_cast<GLintptr>(shutterOffsets[i]), sizeof(ShutterUniforms));
        }
        if (d.nearestMipLevel != nearestLevel) {
            nearestLevel = d.nearestMipLevel;
            glBindSampler(0, nearestLevel ? m_nearestLevelSampler : m_sampler);
        }
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(i * 4), 4);
    }
}

} // namespace qv
