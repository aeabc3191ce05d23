#include "gl/GlContext.h"

#include <epoxy/gl.h>

namespace qv {

bool CurrentGlContext::exists() {
    // Without a current context glGetString answers nothing and libepoxy reports version 0; this holds
    // whatever binding (EGL or GLX) made the context.
    return epoxy_gl_version() > 0;
}

GlApi CurrentGlContext::api() {
    return epoxy_is_desktop_gl() ? GlApi::openGL : GlApi::openGLES;
}

int CurrentGlContext::version() {
    return epoxy_gl_version();
}

bool CurrentGlContext::isSupported() {
    if (!exists()) {
        return false;
    }
    return api() == GlApi::openGL ? version() >= 33 : version() >= 30;
}

std::string CurrentGlContext::glslHeader() {
    if (api() == GlApi::openGL) {
        return "#version 330 core\n";
    }
    return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
}

std::string CurrentGlContext::description() {
    if (!exists()) {
        return "no GL context";
    }
    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    return text(GL_VERSION) + " on " + text(GL_RENDERER);
}

bool CurrentGlContext::isSoftwareRasteriser() {
    if (!exists()) {
        return false;
    }
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!name) {
        return false;
    }
    const std::string renderer(name);
    for (const char* software : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"}) {
        if (renderer.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace qv
