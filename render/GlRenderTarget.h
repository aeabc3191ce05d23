#pragma once

namespace qv {

// Where a renderer draws: a GL framebuffer object (0 is the default framebuffer) of `width` × `height`
// pixels in the current context.
//
// `topRowFirst` says how the picture lies in the framebuffer. GL counts framebuffer rows from the
// bottom: row 0 is what glReadPixels returns first. Our off-screen targets are read back into top-to-
// bottom pixel buffers, so they keep the picture's top row in framebuffer row 0 (true). A framebuffer
// that a toolkit shows as is, like Qt Quick's QQuickFramebufferObject without mirroring, wants GL's own
// orientation: the picture's top row in the last framebuffer row (false).
struct GlRenderTarget {
    unsigned int framebuffer = 0;
    int width = 0;
    int height = 0;
    bool topRowFirst = true;
};

} // namespace qv
