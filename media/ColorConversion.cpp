#include "media/ColorConversion.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <cstring>
#include <immintrin.h>
#include <vector>

namespace qv {

namespace {

// BT.709 limited range, 8-bit fixed point (×256). Y = 16 + 219/255 (Kr R + Kg G + Kb B); the chroma rows
// each sum to 0 so that grey maps exactly to 128.
constexpr int kYB = 16, kYG = 157, kYR = 47;
constexpr int kUB = 112, kUG = -86, kUR = -26;
constexpr int kVB = -10, kVG = -102, kVR = 112;

inline uint8_t lumaOf(const uint8_t* p) {
    return static_cast<uint8_t>((kYB * p[0] + kYG * p[1] + kYR * p[2] + 4224) >> 8);
}

inline int avg(int a, int b) {
    return (a + b + 1) >> 1;
}

// Chroma of a 2×2 block: rows averaged first, then the two columns — the order the SIMD path uses.
inline void chromaOf(const uint8_t* top, const uint8_t* bottom, uint8_t& u, uint8_t& v) {
    int c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = avg(avg(top[k], bottom[k]), avg(top[4 + k], bottom[4 + k]));
    }
    u = static_cast<uint8_t>(((kUB * c[0] + kUG * c[1] + kUR * c[2] + 128) >> 8) + 128);
    v = static_cast<uint8_t>(((kVB * c[0] + kVG * c[1] + kVR * c[2] + 128) >> 8) + 128);
}

void convertRowPairScalar(const uint8_t* top, const uint8_t* bottom, int from, int width, uint8_t* y0,
                          uint8_t* y1, uint8_t* u, uint8_t* v) {
    for (int x = from; x < width; x += 2) {
        y0[x] = lumaOf(top + x * 4);
        y0[x + 1] = lumaOf(top + x * 4 + 4);
        y1[x] = lumaOf(bottom + x * 4);
        y1[x + 1] = lumaOf(bottom + x * 4 + 4);
        chromaOf(top + x * 4, bottom + x * 4, u[x / 2], v[x / 2]);
    }
}

__attribute__((target("ssse3"))) inline __m128i lumaOf16(const uint8_t* p, __m128i coeff, __m128i bias,
                                                         __m128i flip) {
    // Pixels are made signed (p − 128) so the unsigned coefficient 157 fits pmaddubsw; the bias puts the
    // 128 × Σcoeff back, adds the rounding and the offset 16, all modulo 2^16.
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), flip);
    __m128i c = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), flip);
    __m128i d = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), flip);
    __m128i lo = _mm_hadd_epi16(_mm_maddubs_epi16(coeff, a), _mm_maddubs_epi16(coeff, b));
    __m128i hi = _mm_hadd_epi16(_mm_maddubs_epi16(coeff, c), _mm_maddubs_epi16(coeff, d));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 8);
    return _mm_packus_epi16(lo, hi);
}

__attribute__((target("ssse3"))) inline __m128i averagedPairs(const uint8_t* top, const uint8_t* bottom) {
    __m128i a = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)));
    __m128i b = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16)));
    const __m128 af = _mm_castsi128_ps(a);
    const __m128 bf = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(af, bf, 0x88));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(af, bf, 0xDD));
    return _mm_avg_epu8(even, odd); // four 2×2 means
}

__attribute__((target("ssse3"))) void convertSsse3(const uint8_t* bgra, int stride, int width, int height,
                                                   uint8_t* yp, int yStride, uint8_t* up, int uStride,
                                                   uint8_t* vp, int vStride) {
    const __m128i yCoeff =
        _mm_setr_epi8(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m128i yBias = _mm_set1_epi16(static_cast<short>(32384)); // 128·220 + 128 + 16·256
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i uCoeff =
        _mm_setr_epi8(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m128i vCoeff =
        _mm_setr_epi8(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m128i round = _mm_set1_epi16(128);
    const int simdWidth = width & ~15;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = bgra + static_cast<size_t>(row) * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* y0 = yp + static_cast<size_t>(row) * yStride;
        uint8_t* y1 = y0 + yStride;
        uint8_t* u = up + static_cast<size_t>(row / 2) * uStride;
        uint8_t* v = vp + static_cast<size_t>(row / 2) * vStride;
        for (int x = 0; x < simdWidth; x += 16) {
            const uint8_t* t = top + x * 4;
            const uint8_t* b = bottom + x * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), lumaOf16(t, yCoeff, yBias, flip));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), lumaOf16(b, yCoeff, yBias, flip));
            const __m128i c0 = averagedPairs(t, b);           // blocks 0..3
            const __m128i c1 = averagedPairs(t + 32, b + 32); // blocks 4..7
            __m128i us = _mm_hadd_epi16(_mm_maddubs_epi16(c0, uCoeff), _mm_maddubs_epi16(c1, uCoeff));
            __m128i vs = _mm_hadd_epi16(_mm_maddubs_epi16(c0, vCoeff), _mm_maddubs_epi16(c1, vCoeff));
            us = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(us, round), 8), round);
            vs = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(vs, round), 8), round);
            const __m128i packed = _mm_packus_epi16(us, vs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), packed);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(packed, 8));
        }
        convertRowPairScalar(top, bottom, simdWidth, width, y0, y1, u, v);
    }
}

// The same with 32 pixels a step. AVX2's pack and horizontal add work within each 128-bit half, so the
// results come out in 4-pixel groups [0 2 4 6 | 1 3 5 7] (luma) and 2-block pairs that a dword permute
// and a byte shuffle put back in order; the arithmetic is the SSSE3 path's, so the results are identical.
__attribute__((target("avx2"))) inline __m256i lumaOf32(const uint8_t* p, __m256i coeff, __m256i bias,
                                                        __m256i flip) {
    const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), flip);
    const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), flip);
    const __m256i c = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), flip);
    const __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)), flip);
    __m256i lo = _mm256_hadd_epi16(_mm256_maddubs_epi16(coeff, a), _mm256_maddubs_epi16(coeff, b));
    __m256i hi = _mm256_hadd_epi16(_mm256_maddubs_epi16(coeff, c), _mm256_maddubs_epi16(coeff, d));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, bias), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, bias), 8);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) inline __m256i averagedPairs16(const uint8_t* top, const uint8_t* bottom) {
    const __m256i a = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom)));
    const __m256i b = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 32)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 32)));
    const __m256 af = _mm256_castsi256_ps(a);
    const __m256 bf = _mm256_castsi256_ps(b);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, 0x88));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, 0xDD));
    return _mm256_avg_epu8(even, odd); // eight 2×2 means, blocks [0 1 4 5 | 2 3 6 7]
}

__attribute__((target("avx2"))) void convertAvx2(const uint8_t* bgra, int stride, int width, int height,
                                                 uint8_t* yp, int yStride, uint8_t* up, int uStride,
                                                 uint8_t* vp, int vStride) {
    const __m256i yCoeff =
        _mm256_setr_epi8(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG,
                         kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i yBias = _mm256_set1_epi16(static_cast<short>(32384));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i uCoeff =
        _mm256_setr_epi8(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG,
                         kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vCoeff =
        _mm256_setr_epi8(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG,
                         kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i round = _mm256_set1_epi16(128);
    // After the dword permute each half holds chroma blocks [0 1 4 5 2 3 6 7 8 9 12 13 10 11 14 15].
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5,
                                           2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    const int simdWidth = width & ~31;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = bgra + static_cast<size_t>(row) * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* y0 = yp + static_cast<size_t>(row) * yStride;
        uint8_t* y1 = y0 + yStride;
        uint8_t* u = up + static_cast<size_t>(row / 2) * uStride;
        uint8_t* v = vp + static_cast<size_t>(row / 2) * vStride;
        for (int x = 0; x < simdWidth; x += 32) {
            const uint8_t* t = top + x * 4;
            const uint8_t* b = bottom + x * 4;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), lumaOf32(t, yCoeff, yBias, flip));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), lumaOf32(b, yCoeff, yBias, flip));
            const __m256i c0 = averagedPairs16(t, b);           // blocks 0..7
            const __m256i c1 = averagedPairs16(t + 64, b + 64); // blocks 8..15
            __m256i us =
                _mm256_hadd_epi16(_mm256_maddubs_epi16(c0, uCoeff), _mm256_maddubs_epi16(c1, uCoeff));
            __m256i vs =
                _mm256_hadd_epi16(_mm256_maddubs_epi16(c0, vCoeff), _mm256_maddubs_epi16(c1, vCoeff));
            us = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(us, round), 8), round);
            vs = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(vs, round), 8), round);
            __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(us, vs),
                                                         _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            packed = _mm256_shuffle_epi8(packed, order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(packed, 1));
        }
        convertRowPairScalar(top, bottom, simdWidth, width, y0, y1, u, v);
    }
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// YUV → RGB in 13-bit fixed point: R = cY·(Y − y0) + cRV·(V − 128), G = cY·(Y − y0) − cGU·(U − 128) −
// cGV·(V − 128), B = cY·(Y − y0) + cBU·(U − 128), rounded half up. The largest coefficient (2.11 × 2^13)
// fits a signed 16-bit lane, so SSE2's pmaddwd computes two terms at once in 32 bits.
constexpr int kYuvShift = 13;
constexpr int kYuvRound = 1 << (kYuvShift - 1);

struct YuvCoefficients {
    int yOffset;
    int cY, cRV, cGU, cGV, cBU;
};

constexpr int fixed13(double c) {
    return static_cast<int>(c * (1 << kYuvShift) + 0.5);
}

constexpr YuvCoefficients yuvCoefficients(double kr, double kb, bool fullRange) {
    const double kg = 1 - kr - kb;
    const double yScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double cScale = fullRange ? 1.0 : 255.0 / 224.0;
    return {fullRange ? 0 : 16,
            fixed13(yScale),
            fixed13(2 * (1 - kr) * cScale),
            fixed13(2 * kb * (1 - kb) / kg * cScale),
            fixed13(2 * kr * (1 - kr) / kg * cScale),
            fixed13(2 * (1 - kb) * cScale)};
}

const YuvCoefficients& coefficientsFor(YuvMatrix matrix, bool fullRange) {
    static constexpr YuvCoefficients k709 = yuvCoefficients(0.2126, 0.0722, false);
    static constexpr YuvCoefficients k709Full = yuvCoefficients(0.2126, 0.0722, true);
    static constexpr YuvCoefficients k601 = yuvCoefficients(0.299, 0.114, false);
    static constexpr YuvCoefficients k601Full = yuvCoefficients(0.299, 0.114, true);
    if (matrix == YuvMatrix::bt709) {
        return fullRange ? k709Full : k709;
    }
    return fullRange ? k601Full : k601;
}

inline uint8_t clampToByte(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void yuvRowScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int width, uint8_t* bgra,
                  const YuvCoefficients& k) {
    for (int x = from; x < width; ++x) {
        const int yl = (y[x] - k.yOffset) * k.cY;
        const int ul = u[x / 2] - 128;
        const int vl = v[x / 2] - 128;
        uint8_t* p = bgra + static_cast<size_t>(x) * 4;
        p[0] = clampToByte((yl + k.cBU * ul + kYuvRound) >> kYuvShift);
        p[1] = clampToByte((yl - k.cGU * ul - k.cGV * vl + kYuvRound) >> kYuvShift);
        p[2] = clampToByte((yl + k.cRV * vl + kYuvRound) >> kYuvShift);
        p[3] = 255;
    }
}

// Eight pixels: the same sums as the scalar row, two terms per pmaddwd.
void yuvRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, uint8_t* bgra,
                const YuvCoefficients& k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yOffset = _mm_set1_epi16(static_cast<short>(k.yOffset));
    const __m128i chromaOffset = _mm_set1_epi16(128);
    const __m128i one = _mm_set1_epi16(1);
    // Pairs (Y, V)·(cY, cRV); (Y, U)·(cY, cBU); (Y, U)·(cY, −cGU) + (V, 1)·(−cGV, round).
    const __m128i kR =
        _mm_set_epi16(static_cast<short>(k.cRV), static_cast<short>(k.cY), static_cast<short>(k.cRV),
                      static_cast<short>(k.cY), static_cast<short>(k.cRV), static_cast<short>(k.cY),
                      static_cast<short>(k.cRV), static_cast<short>(k.cY));
    const __m128i kB =
        _mm_set_epi16(static_cast<short>(k.cBU), static_cast<short>(k.cY), static_cast<short>(k.cBU),
                      static_cast<short>(k.cY), static_cast<short>(k.cBU), static_cast<short>(k.cY),
                      static_cast<short>(k.cBU), static_cast<short>(k.cY));
    const __m128i kGYU =
        _mm_set_epi16(static_cast<short>(-k.cGU), static_cast<short>(k.cY), static_cast<short>(-k.cGU),
                      static_cast<short>(k.cY), static_cast<short>(-k.cGU), static_cast<short>(k.cY),
                      static_cast<short>(-k.cGU), static_cast<short>(k.cY));
    const __m128i kGV =
        _mm_set_epi16(kYuvRound, static_cast<short>(-k.cGV), kYuvRound, static_cast<short>(-k.cGV), kYuvRound,
                      static_cast<short>(-k.cGV), kYuvRound, static_cast<short>(-k.cGV));
    const __m128i round = _mm_set1_epi32(kYuvRound);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int x = 0; x + 8 <= width; x += 8) {
        const __m128i yw = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), yOffset);
        int u4 = 0, v4 = 0;
        std::memcpy(&u4, u + x / 2, 4);
        std::memcpy(&v4, v + x / 2, 4);
        __m128i uw = _mm_cvtsi32_si128(u4);
        __m128i vw = _mm_cvtsi32_si128(v4);
        uw = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(uw, uw), zero), chromaOffset);
        vw = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(vw, vw), zero), chromaOffset);

        const __m128i yvLo = _mm_unpacklo_epi16(yw, vw), yvHi = _mm_unpackhi_epi16(yw, vw);
        const __m128i yuLo = _mm_unpacklo_epi16(yw, uw), yuHi = _mm_unpackhi_epi16(yw, uw);
        const __m128i v1Lo = _mm_unpacklo_epi16(vw, one), v1Hi = _mm_unpackhi_epi16(vw, one);
        auto channel = [&](__m128i lo, __m128i hi) {
            return _mm_packs_epi32(_mm_srai_epi32(lo, kYuvShift), _mm_srai_epi32(hi, kYuvShift));
        };
        const __m128i r = channel(_mm_add_epi32(_mm_madd_epi16(yvLo, kR), round),
                                  _mm_add_epi32(_mm_madd_epi16(yvHi, kR), round));
        const __m128i b = channel(_mm_add_epi32(_mm_madd_epi16(yuLo, kB), round),
                                  _mm_add_epi32(_mm_madd_epi16(yuHi, kB), round));
        const __m128i g = channel(_mm_add_epi32(_mm_madd_epi16(yuLo, kGYU), _mm_madd_epi16(v1Lo, kGV)),
                                  _mm_add_epi32(_mm_madd_epi16(yuHi, kGYU), _mm_madd_epi16(v1Hi, kGV)));
        // Bytes B G R A per pixel: (B, G) and (R, 255) pairs interleaved.
        const __m128i bg = _mm_packus_epi16(b, g); // B0..B7 G0..G7
        const __m128i r8 = _mm_packus_epi16(r, zero);
        const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8)); // B0 G0 B1 G1 …
        const __m128i raPairs = _mm_unpacklo_epi8(r8, zero);                  // R0 0 R1 0 …
        const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(bgPairs, raPairs), alpha);
        const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(bgPairs, raPairs), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + static_cast<size_t>(x) * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + static_cast<size_t>(x) * 4 + 16), hi);
    }
}

template <bool Simd>
void convertI420(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                 int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra, int bgraStride) {
    const YuvCoefficients& k = coefficientsFor(matrix, fullRange);
    const int simdWidth = Simd ? (width & ~7) : 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t* yr = y + static_cast<size_t>(row) * yStride;
        const uint8_t* ur = u + static_cast<size_t>(row / 2) * uStride;
        const uint8_t* vr = v + static_cast<size_t>(row / 2) * vStride;
        uint8_t* out = bgra + static_cast<size_t>(row) * bgraStride;
        if (Simd) {
            yuvRowSse2(yr, ur, vr, simdWidth, out, k);
        }
        yuvRowScalar(yr, ur, vr, simdWidth, width, out, k);
    }
}

} // namespace

void convertI420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                       int vStride, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
                       int bgraStride) {
    convertI420<true>(y, yStride, u, uStride, v, vStride, width, height, matrix, fullRange, bgra, bgraStride);
}

void convertI420ToBgraScalar(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                             int vStride, int width, int height, YuvMatrix matrix, bool fullRange,
                             uint8_t* bgra, int bgraStride) {
    convertI420<false>(y, yStride, u, uStride, v, vStride, width, height, matrix, fullRange, bgra,
                       bgraStride);
}

void convertBgraToI420Bt709Scalar(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                                  int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride) {
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = bgra + static_cast<size_t>(row) * bgraStride;
        convertRowPairScalar(top, top + bgraStride, 0, width, y + static_cast<size_t>(row) * yStride,
                             y + static_cast<size_t>(row + 1) * yStride,
                             u + static_cast<size_t>(row / 2) * uStride,
                             v + static_cast<size_t>(row / 2) * vStride);
    }
}

void convertBgraToI420Bt709(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                            int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride) {
    if (hasAvx2()) {
        convertAvx2(bgra, bgraStride, width, height, y, yStride, u, uStride, v, vStride);
    } else if (hasSsse3()) {
        convertSsse3(bgra, bgraStride, width, height, y, yStride, u, uStride, v, vStride);
    } else {
        convertBgraToI420Bt709Scalar(bgra, bgraStride, width, height, y, yStride, u, uStride, v, vStride);
    }
}

void scaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
               int dstWidth, int dstHeight, bool forceOpaque) {
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        if (forceOpaque) {
            for (int row = 0; row < dstHeight; ++row) {
                const auto* s = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(row) * srcStride);
                auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(row) * dstStride);
                for (int x = 0; x < dstWidth; ++x) {
                    d[x] = s[x] | 0xFF000000u;
                }
            }
        } else {
            libyuv::ARGBCopy(src, srcStride, dst, dstStride, dstWidth, dstHeight);
        }
        return;
    }
    // libyuv's ARGB scalers (Debian 12's version) blend with weights that sum to 127/128, which darkens
    // every scaled picture by about 1 %: scale the four channels as planes instead.
    thread_local std::vector<uint8_t> planes;
    const size_t srcPlane = static_cast<size_t>(srcWidth) * srcHeight;
    const size_t dstPlane = static_cast<size_t>(dstWidth) * dstHeight;
    const int channels = forceOpaque ? 3 : 4;
    planes.resize((srcPlane + dstPlane) * 4);
    uint8_t* in[4];
    uint8_t* out[4];
    for (int c = 0; c < 4; ++c) {
        in[c] = planes.data() + srcPlane * c;
        out[c] = planes.data() + srcPlane * 4 + dstPlane * c;
    }
    // Channel planes in memory order B, G, R, A; libyuv names them by ARGB word order (r = byte 2).
    libyuv::SplitARGBPlane(src, srcStride, in[2], srcWidth, in[1], srcWidth, in[0], srcWidth, in[3], srcWidth,
                           srcWidth, srcHeight);
    // Bilinear: libyuv's planar box filter is also short by one level at factors above 2.
    for (int c = 0; c < channels; ++c) {
        libyuv::ScalePlane(in[c], srcWidth, srcWidth, srcHeight, out[c], dstWidth, dstWidth, dstHeight,
                           libyuv::kFilterBilinear);
    }
    // Without an alpha plane the merge writes alpha 255.
    libyuv::MergeARGBPlane(out[2], dstWidth, out[1], dstWidth, out[0], dstWidth,
                           forceOpaque ? nullptr : out[3], dstWidth, dst, dstStride, dstWidth, dstHeight);
}

} // namespace qv
