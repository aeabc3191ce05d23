#pragma once

#include <cstdint>

namespace qv {

// BGRA (8-bit, full range, byte order B G R A) to planar YUV 4:2:0 with the BT.709 matrix in limited
// ("video") range — the colour a file tagged BT.709 must hold. libswscale defaults to BT.601 and libyuv
// (as shipped with Debian 12) only converts with BT.601, so this is our own: SSSE3 where the CPU has
// it (≈ 0.5 ms for 1080p), AVX2 where it has that, plain C++ otherwise; all give identical results.
//
// Chroma is the rounded mean of each 2×2 block. Width and height must be even and positive. Thread-safe
// (no state).
void convertBgraToI420Bt709(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                            int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride);

// The same without SIMD, for tests and CPUs without SSSE3.
void convertBgraToI420Bt709Scalar(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                                  int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride);

// The matrix a YUV picture was encoded with.
enum class YuvMatrix { bt601, bt709 };

// Planar YUV 4:2:0 (8-bit) to BGRA (alpha 255) with the given matrix, limited ("video", Y 16–235, chroma
// 16–240) or full range. Each channel is the exact conversion rounded to the nearest level (within 0.55 of
// it; the coefficients carry 13 fractional bits): libyuv's tables (Debian 12's version) cap the blue
// coefficient of BT.709 and BT.601 video range, which turned pure blue into about 243. Each chroma sample
// stands for its 2×2 block; odd sizes take the last chroma column and row for the extra pixels. SSE2 (any
// x86-64 CPU); the scalar form below gives identical results. Thread-safe (no state).
void convertI420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                       int vStride, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
                       int bgraStride);
void convertI420ToBgraScalar(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                             int vStride, int width, int height, YuvMatrix matrix, bool fullRange,
                             uint8_t* bgra, int bgraStride);

// Scales (bilinear) or copies a BGRA picture into another of any
// size. `forceOpaque` sets every alpha byte to 255 (pictures from 24-bit visuals carry no alpha).
void scaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
               int dstWidth, int dstHeight, bool forceOpaque);

} // namespace qv
