#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Which flavour of OpenGL a context speaks. Our renderers need OpenGL 3.3 (core or compatibility) or
// OpenGL ES 3.0; both run the same GLSL source with a different `#version` line.
enum class GlApi { openGL, openGLES };

// A GL context could not be made, or made current, or does not offer what we need.
class GlContextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Facts about the GL context current on the calling thread (through libepoxy, so they hold for any
// context: our EGL one, or a toolkit's).
struct CurrentGlContext {
    // True when some GL context is current on this thread.
    static bool exists();
    static GlApi api();
    // Version as major * 10 + minor (33 for 3.3, 30 for ES 3.0).
    static int version();
    // True when the current context is at least OpenGL 3.3 or OpenGL ES 3.0.
    static bool isSupported();
    // The GLSL header that opens every shader for this context: "#version 330 core" for desktop GL,
    // "#version 300 es" plus default precisions for GLES.
    static std::string glslHeader();
    // "OpenGL 4.5 (Core Profile) Mesa 22.3.6 on llvmpipe (...)": for logs and error messages.
    static std::string description();
    // True when the context draws with one of Mesa's CPU rasterisers (llvmpipe, softpipe) or another
    // software implementation: there every pixel a draw touches costs CPU time, so work that a GPU does
    // for free (regenerating mip levels, repainting unchanged layers) is worth avoiding.
    static bool isSoftwareRasteriser();
};

} // namespace qv
