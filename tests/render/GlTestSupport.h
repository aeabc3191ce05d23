#pragma once

// Helpers shared by the GL tests of the render library: an EGL context per API and read-back of a
// target into a pixel buffer.

#include "platform/EglContext.h"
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

struct Bgra {
    int b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Bgra& p) {
        return out << "bgra(" << p.b << ", " << p.g << ", " << p.r << ", " << p.a << ")";
    }
};

inline Bgra pixelAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace qv::testing
