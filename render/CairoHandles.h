#pragma once

#include "platform/PixelBuffer.h"

#include <cairo.h>

#include <memory>

namespace qv {

// Owning handles of cairo objects: each releases its reference when it goes away, so no path (an early
// return, an exception) leaks one or releases it twice.
struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct CairoPatternRelease {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContextPtr = std::unique_ptr<cairo_t, CairoContextRelease>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;

// An ARGB32 surface over a pixel buffer's memory (no copy); the buffer must outlive it. Drawing into a
// surface over a const buffer is the caller's error.
inline CairoSurfacePtr cairoSurfaceOver(const PixelBuffer& buffer) {
    return CairoSurfacePtr(cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(buffer.data()), CAIRO_FORMAT_ARGB32, buffer.width(), buffer.height(),
        static_cast<int>(buffer.stride())));
}

} // namespace qv
