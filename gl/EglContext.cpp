#include "gl/EglContext.h"

#include <epoxy/egl.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

namespace {

std::string eglErrorText(const char* what) {
    char code[16];
    snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

// One EGL display per process, initialised once and shared by every context: eglTerminate would tear
// down every context on the display at once, so the display stays up for the life of the process.
struct SharedDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string error;
};

SharedDisplay openDisplay() {
    SharedDisplay result;
    EGLDisplay display = EGL_NO_DISPLAY;
    const bool platforms = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base");
    if (platforms && epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (display == EGL_NO_DISPLAY) {
        result.error = eglErrorText("eglGetDisplay");
        return result;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        result.error = eglErrorText("eglInitialize");
        return result;
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        result.error = "the EGL display cannot make a context current without a surface";
        return result;
    }
    result.display = display;
    return result;
}

const SharedDisplay& sharedDisplay() {
    static std::once_flag once;
    static SharedDisplay shared;
    std::call_once(once, [] { shared = openDisplay(); });
    return shared;
}

EGLConfig chooseConfig(EGLDisplay display, GlApi api) {
    const EGLint renderable = api == GlApi::openGL ? EGL_OPENGL_BIT : EGL_OPENGL_ES3_BIT;
    const EGLint attributes[] = {EGL_RED_SIZE,   8, EGL_GREEN_SIZE,      8,          EGL_BLUE_SIZE, 8,
                                 EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        return nullptr;
    }
    return config;
}

} // namespace

struct EglContext::Handles {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

std::unique_ptr<EglContext> EglContext::create(std::optional<GlApi> api) {
    const SharedDisplay& shared = sharedDisplay();
    if (shared.display == EGL_NO_DISPLAY) {
        throw GlContextError("No EGL display: " + shared.error);
    }
    std::string failures;
    for (GlApi candidate : {GlApi::openGL, GlApi::openGLES}) {
        if (api && *api != candidate) {
            continue;
        }
        const char* name = candidate == GlApi::openGL ? "OpenGL 3.3 core" : "OpenGL ES 3.0";
        if (!eglBindAPI(candidate == GlApi::openGL ? EGL_OPENGL_API : EGL_OPENGL_ES_API)) {
            failures += std::string(failures.empty() ? "" : "; ") + name + ": " + eglErrorText("eglBindAPI");
            continue;
        }
        // Without EGL_KHR_no_config_context a context needs a config even though it never gets a surface.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!epoxy_has_egl_extension(shared.display, "EGL_KHR_no_config_context")) {
            config = chooseConfig(shared.display, candidate);
        }
        std::vector<EGLint> attributes;
        if (candidate == GlApi::openGL) {
            attributes = {EGL_CONTEXT_MAJOR_VERSION,       3,
                          EGL_CONTEXT_MINOR_VERSION,       3,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
        } else {
            attributes = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0};
        }
        attributes.push_back(EGL_NONE);
        EGLContext context = eglCreateContext(shared.display, config, EGL_NO_CONTEXT, attributes.data());
        if (context == EGL_NO_CONTEXT) {
            failures +=
                std::string(failures.empty() ? "" : "; ") + name + ": " + eglErrorText("eglCreateContext");
            continue;
        }
        auto handles = std::make_unique<Handles>();
        handles->display = shared.display;
        handles->context = context;
        std::unique_ptr<EglContext> result(new EglContext(std::move(handles), candidate));
        result->makeCurrent();
        return result;
    }
    throw GlContextError("Could not create a GL context: " + failures);
}

EglContext::EglContext(std::unique_ptr<Handles> handles, GlApi api)
    : m_handles(std::move(handles))
    , m_api(api) {}

EglContext::~EglContext() {
    if (eglGetCurrentContext() == m_handles->context) {
        eglMakeCurrent(m_handles->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(m_handles->display, m_handles->context);
}

void EglContext::makeCurrent() {
    // The client API is per thread: a thread that bound GLES for another context must bind ours again.
    eglBindAPI(m_api == GlApi::openGL ? EGL_OPENGL_API : EGL_OPENGL_ES_API);
    if (!eglMakeCurrent(m_handles->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_handles->context)) {
        throw GlContextError(eglErrorText("eglMakeCurrent"));
    }
}

void EglContext::release() {
    if (eglGetCurrentContext() == m_handles->context) {
        eglMakeCurrent(m_handles->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

} // namespace qv
