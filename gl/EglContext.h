#pragma once

#include "gl/GlContext.h"

#include <memory>
#include <optional>

namespace qv {

// An off-screen GL context on EGL, for export, tools and tests: Mesa's surfaceless platform (no X
// server or GPU needed; llvmpipe renders in software), falling back to the default EGL display. It has
// no window surface: draw into framebuffer objects.
//
// Threading: a context is current on at most one thread at a time. `create` leaves the new context
// current on the calling thread; another thread must call `makeCurrent` before using it (after the
// first thread released it with `release`). Destroying the context releases it if it is current on
// the calling thread. Contexts made by several threads at once are independent.
class EglContext {
public:
    // Desktop OpenGL 3.3 core unless `api` asks for ES; with no preference, desktop GL first and
    // OpenGL ES 3.0 when that fails. Throws GlContextError when no such context can be made.
    static std::unique_ptr<EglContext> create(std::optional<GlApi> api = std::nullopt);

    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    GlApi api() const { return m_api; }
    // Makes the context current on the calling thread; throws GlContextError on failure.
    void makeCurrent();
    // Leaves no context current on the calling thread.
    void release();

private:
    struct Handles;
    EglContext(std::unique_ptr<Handles> handles, GlApi api);

    std::unique_ptr<Handles> m_handles;
    GlApi m_api;
};

} // namespace qv
