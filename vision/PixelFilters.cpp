#include "vision/PixelFilters.h"

#include "platform/PlatformError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <libyuv/planar_functions.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qv {

namespace {

cv::Mat wrap(const PixelBuffer& p) {
    return cv::Mat(p.height(), p.width(), CV_8UC4, const_cast<uint8_t*>(p.data()), p.stride());
}

cv::Mat wrap(const PersonMask& m) {
    return cv::Mat(m.height, m.width, CV_8UC1, const_cast<uint8_t*>(m.pixels.data()));
}

void requireSameSize(const PixelBuffer& a, const PixelBuffer& b, const char* what) {
    if (a.width() != b.width() || a.height() != b.height()) {
        throw PlatformError(std::string(what) + ": pictures of different sizes.");
    }
}

} // namespace

struct PixelFilters::Scratch {
    cv::Mat reduced;
    cv::Mat reducedBlurred;
};

PixelFilters::PixelFilters()
    : m_scratch(std::make_unique<Scratch>()) {}

PixelFilters::~PixelFilters() = default;

void PixelFilters::gaussianBlur(const PixelBuffer& src, double radius, PixelBuffer& dst) {
    requireSameSize(src, dst, "gaussianBlur");
    const cv::Mat in = wrap(src);
    cv::Mat out = wrap(dst);
    if (!(radius > 0)) {
        copyPixels(src, dst);
        return;
    }
    // Reduce by a whole factor so that about four pixels of the reduced picture span one standard
    // deviation: fine enough that the scaled-back result shows no blocks.
    const int factor = std::clamp(static_cast<int>(radius / 4), 1, 8);
    if (factor == 1) {
        cv::GaussianBlur(in, out, cv::Size(), radius, radius, cv::BORDER_REPLICATE);
        return;
    }
    const cv::Size reducedSize(std::max(1, (src.width() + factor - 1) / factor),
                               std::max(1, (src.height() + factor - 1) / factor));
    cv::resize(in, m_scratch->reduced, reducedSize, 0, 0, cv::INTER_AREA);
    // The reduction's box filter already spread the picture a little; take that out of the blur.
    const double sx = static_cast<double>(src.width()) / reducedSize.width;
    const double box = sx * sx / 12.0; // variance of a box of sx pixels
    const double sigma = std::sqrt(std::max(radius * radius - box, 1.0)) / sx;
    cv::GaussianBlur(m_scratch->reduced, m_scratch->reducedBlurred, cv::Size(), sigma, sigma,
                     cv::BORDER_REPLICATE);
    cv::resize(m_scratch->reducedBlurred, out, out.size(), 0, 0, cv::INTER_LINEAR);
}

void PixelFilters::scaleMask(const PersonMask& mask, int width, int height, PersonMask& out) {
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (mask.width == width && mask.height == height) {
        std::copy(mask.pixels.begin(), mask.pixels.end(), out.pixels.begin());
        return;
    }
    if (mask.pixels.empty()) {
        std::fill(out.pixels.begin(), out.pixels.end(), 0);
        return;
    }
    cv::Mat dst = wrap(out);
    cv::resize(wrap(mask), dst, dst.size(), 0, 0, cv::INTER_LINEAR);
}

void PixelFilters::softenMask(PersonMask& mask, double radius) {
    if (!(radius > 0) || mask.pixels.empty()) {
        return;
    }
    cv::Mat m = wrap(mask);
    cv::GaussianBlur(m, m, cv::Size(), radius, radius, cv::BORDER_REPLICATE);
}

void PixelFilters::blendWithMask(const PixelBuffer& foreground, const PixelBuffer& background,
                                 const PersonMask& matte, PixelBuffer& dst) {
    requireSameSize(foreground, background, "blendWithMask");
    requireSameSize(foreground, dst, "blendWithMask");
    if (matte.width != foreground.width() || matte.height != foreground.height()) {
        throw PlatformError("blendWithMask: the matte does not cover the picture.");
    }
    const int w = foreground.width();
    for (int y = 0; y < foreground.height(); ++y) {
        const uint8_t* f = foreground.row(y);
        const uint8_t* b = background.row(y);
        const uint8_t* m = matte.row(y);
        uint8_t* o = dst.row(y);
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes: f·a + b·(255 − a) never exceeds 255·255, so the sum and
        // the rounded division below stay within 16 bits and match the scalar code exactly.
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(255);
        const __m128i half = _mm_set1_epi16(128);
        for (; x + 4 <= w; x += 4) {
            const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 4 * x));
            const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
            uint32_t m4 = 0;
            std::memcpy(&m4, m + x, 4);
            __m128i mv = _mm_cvtsi32_si128(static_cast<int>(m4));
            mv = _mm_unpacklo_epi8(mv, mv);  // each matte byte twice
            mv = _mm_unpacklo_epi16(mv, mv); // four times: one per channel
            __m128i out[2];
            for (int half16 = 0; half16 < 2; ++half16) {
                const __m128i a = half16 ? _mm_unpackhi_epi8(mv, zero) : _mm_unpacklo_epi8(mv, zero);
                const __m128i fw = half16 ? _mm_unpackhi_epi8(fv, zero) : _mm_unpacklo_epi8(fv, zero);
                const __m128i bw = half16 ? _mm_unpackhi_epi8(bv, zero) : _mm_unpacklo_epi8(bv, zero);
                __m128i v =
                    _mm_add_epi16(_mm_mullo_epi16(fw, a), _mm_mullo_epi16(bw, _mm_sub_epi16(full, a)));
                v = _mm_add_epi16(v, half);
                out[half16] = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_packus_epi16(out[0], out[1]));
        }
#endif
        for (; x < w; ++x) {
            const uint32_t a = m[x];
            const uint32_t na = 255 - a;
            for (int c = 0; c < 4; ++c) {
                // Rounded division by 255 of a value up to 255·255.
                const uint32_t v = f[4 * x + c] * a + b[4 * x + c] * na + 128;
                o[4 * x + c] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
            }
        }
    }
}

void PixelFilters::mirrorHorizontally(const PixelBuffer& src, PixelBuffer& dst) {
    requireSameSize(src, dst, "mirrorHorizontally");
    libyuv::ARGBMirror(src.data(), static_cast<int>(src.stride()), dst.data(), static_cast<int>(dst.stride()),
                       src.width(), src.height());
}

void PixelFilters::copyPixels(const PixelBuffer& src, PixelBuffer& dst) {
    requireSameSize(src, dst, "copyPixels");
    if (&src == &dst) {
        return;
    }
    for (int y = 0; y < src.height(); ++y) {
        std::memcpy(dst.row(y), src.row(y), static_cast<size_t>(src.width()) * 4);
    }
}

} // namespace qv
