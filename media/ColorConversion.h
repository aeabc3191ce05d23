#pragma once

#include <cstdint>

namespace qv {

// BGRA (8-bit, full range, byte order B G R A) to planar YUV 4:2:0 with the BT.709 matrix in limited
// ("video") range — the colour a file tagged BT.709 must hold. libswscale defaults to BT.601 and libyuv
// (as shipped with Debian 12) only converts with BT.601, so this is our own: SSSE3 where the CPU has
// it (≈ 0.5 ms for 1080p), plain C++ otherwise; both give identical results.
//
// Chroma is the rounded mean of each 2×2 block. Width and height must be even and positive. Thread-safe
// (no state).
void convertBgraToI420Bt709(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                            int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride);

// The same without SIMD, for tests and CPUs without SSSE3.
void convertBgraToI420Bt709Scalar(const uint8_t* bgra, int bgraStride, int width, int height, uint8_t* y,
                                  int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride);

// Scales (bilinear) or copies a BGRA picture into another of any
// size. `forceOpaque` sets every alpha byte to 255 (pictures from 24-bit visuals carry no alpha).
void scaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
               int dstWidth, int dstHeight, bool forceOpaque);

} // namespace qv
