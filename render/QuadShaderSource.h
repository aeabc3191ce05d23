#pragma once

#include <string>
#include <string_view>

namespace qv {

// The GPU program that draws every layer of a frame, as GLSL source text carried in the program and
// compiled whenever a renderer is set up. One source serves desktop OpenGL and OpenGL ES: the caller puts
// the context's `#version` line in front (CurrentGlContext::glslHeader) and one stage selector:
//
//   #define QV_VERTEX                            the vertex stage, `quad_vertex`
//   #define QV_FRAGMENT quad_fragment            a fragment stage running the named entry function:
//                       quad_fragment_shutter,   quad_fragment, quad_fragment_shutter,
//                       quad_fragment_shadow,    quad_fragment_shadow or quad_fragment_cursor
//                       quad_fragment_cursor
//
// Optional specialisation: "#define QV_TEXTURED true|false", "QV_MASKED", "QV_RING" fix the texture flag,
// the shape kind (1 or not) and the render mode (1 or not) instead of reading them from the uniforms.
//
// Uniform blocks: "QuadUniforms" (80 bytes, std140) at binding point 1, "ShutterUniforms" (std140) at
// binding point 2; the sampler "texture0" on texture unit 0. Vertex attributes: 0 position (NDC),
// 1 texCoord, 2 localCoord. Fragment functions return straight (not premultiplied) colour with the
// coverage in alpha; the renderer blends with source alpha.
extern const std::string_view kQuadShaderSource;

// The full text of one stage: header, selector, source.
std::string quadShaderStageSource(std::string_view glslHeader, std::string_view selector);

} // namespace qv
