#pragma once

// Helpers shared by the GL tests of the render library: an EGL context per API and read-back of a
// target into a pixel buffer.

#include "FrameProbe.h"

#include "gl/EglContext.h"
#include "platform/PixelBuffer.h"
#include "render/GlFrameReadback.h"
#include "render/GlRenderTarget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>

namespace qv::testing {

// One context per API for the whole test program, made current on request (tests run on one thread).
inline EglContext& glContext(GlApi api = GlApi::openGL) {
    static std::map<GlApi, std::unique_ptr<EglContext>> contexts;
    auto& slot = contexts[api];
    if (!slot) {
        slot = EglContext::create(api);
    }
    slot->makeCurrent();
    return *slot;
}

inline PixelBufferRef readBack(const GlRenderTarget& target) {
    GlFrameReadback readback(1);
    auto ticket = readback.start(target);
    auto out = std::make_shared<PixelBuffer>(target.width, target.height);
    readback.finish(*ticket, *out);
    return out;
}

// Pixels read back as the render tests' probes read them.
using Bgra = probe::Bgra;

inline Bgra pixelAt(const PixelBuffer& buffer, int x, int y) {
    return probe::at(buffer, x, y);
}

} // namespace qv::testing
