#include "render/SoftwareFrameRenderer.h"

#include "render/BackgroundImageComposer.h"
#include "render/CursorImage.h"
#include "render/FrameGeometry.h"
#include "scene/CursorAssetDescriptor.h"

#include <libyuv/cpu_id.h>
#include <libyuv/row.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace qv {

namespace {

// The constants the GL renderer draws with (GlSceneRenderer.cpp): the same numbers give the same look.
constexpr double kEdgeFeather = 1.5;       // pixels of anti-aliasing at the screen's rounded edge
constexpr double kShadowReach = 3.5;       // shadows reach this many sigmas beyond their shape
constexpr size_t kShutterSampleLimit = 16; // samples the GL shutter block holds
constexpr double kCoincidentSampleDistance = 0.25;

// Signed distance of (px, py) to a rounded rectangle (x, y, w, h, radius): negative inside.
double roundedRectDistance(double px, double py, double x, double y, double w, double h, double radius) {
    const double cx = x + w / 2;
    const double cy = y + h / 2;
    const double bx = std::max(w / 2 - radius, 0.0);
    const double by = std::max(h / 2 - radius, 0.0);
    const double qx = std::abs(px - cx) - bx;
    const double qy = std::abs(py - cy) - by;
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// 1 inside and on the edge, falling smoothly to 0 at `feather` outside it.
double edgeCoverage(double distance, double feather) {
    return 1 - smoothstep(0, std::max(feather, 0.0001), distance);
}

// The horizontal extent, as a half width about the centre, where a rounded rectangle's signed distance
// is at most `reach` on the row at vertical offset `dy` from its centre; negative when there is none.
double rowHalfExtent(double dy, double w, double h, double radius, double reach) {
    const double bx = std::max(w / 2 - radius, 0.0);
    const double by = std::max(h / 2 - radius, 0.0);
    const double r = radius + reach;
    const double qy = std::abs(dy) - by;
    if (r < 0) {
        return -1;
    }
    if (qy <= 0) {
        return bx + r;
    }
    if (qy > r) {
        return -1;
    }
    return bx + std::sqrt(r * r - qy * qy);
}

// The first pixel whose centre lies at or after `edge`: GL fills a pixel whose centre is inside a quad
// (a centre on the left or top edge is inside, on the right or bottom edge outside), with the quad's
// corners snapped to 1/256 pixel first.
int centreFirst(double edge) {
    return static_cast<int>(std::ceil(std::round(edge * 256) / 256 - 0.5));
}

// The pixels [a, b) of row y that a rounded rectangle fully covers: the inside of its shape, within its
// quad, cut to 0…width.
void coveredSpan(const Rect& r, double radius, int y, int width, int& a, int& b) {
    a = b = 0;
    if (y < centreFirst(r.origin.y) || y >= centreFirst(r.origin.y + r.size.height)) {
        return;
    }
    const double half =
        rowHalfExtent(y + 0.5 - (r.origin.y + r.size.height / 2), r.size.width, r.size.height, radius, 0);
    if (half < 0) {
        return;
    }
    const double mid = r.origin.x + r.size.width / 2;
    a = std::clamp(std::max(static_cast<int>(std::ceil(mid - half - 0.5)), centreFirst(r.origin.x)), 0,
                   width);
    b = std::clamp(
        std::min(static_cast<int>(std::floor(mid + half - 0.5)) + 1, centreFirst(r.origin.x + r.size.width)),
        a, width);
}

// 0.5 (1 − erf(t / √2)) of a distance in sigmas, from a table (the shadows' profile).
class ShadowProfile {
public:
    ShadowProfile() {
        for (size_t i = 0; i < m_table.size(); ++i) {
            const double t = (static_cast<double>(i) / kSteps) - kRange;
            m_table[i] = static_cast<float>(0.5 * (1 - std::erf(t / std::sqrt(2.0))));
        }
    }
    float operator()(double sigmas) const {
        const double k = (sigmas + kRange) * kSteps;
        if (!(k > 0)) {
            return 1;
        }
        if (k >= static_cast<double>(m_table.size() - 1)) {
            return 0;
        }
        const auto i = static_cast<size_t>(k);
        const auto f = static_cast<float>(k - static_cast<double>(i));
        return m_table[i] + (m_table[i + 1] - m_table[i]) * f;
    }

private:
    static constexpr int kSteps = 64;
    static constexpr double kRange = 6;
    std::array<float, 2 * 6 * 64 + 1> m_table{};
};

const ShadowProfile& shadowProfile() {
    static const ShadowProfile profile;
    return profile;
}

// "Over" with straight colour (0–255) and alpha 0–1, as GL blends with source alpha.
inline void blendStraight(uint8_t* d, double b, double g, double r, double a) {
    const double k = 1 - a;
    d[0] = static_cast<uint8_t>(std::min(255.0, b * a + d[0] * k + 0.5));
    d[1] = static_cast<uint8_t>(std::min(255.0, g * a + d[1] * k + 0.5));
    d[2] = static_cast<uint8_t>(std::min(255.0, r * a + d[2] * k + 0.5));
}

// "Over" with premultiplied colour and alpha (0–255 each, floats).
inline void blendPremultiplied(uint8_t* d, const float* c) {
    const float k = 1 - c[3] / 255.0f;
    for (int i = 0; i < 3; ++i) {
        d[i] = static_cast<uint8_t>(std::min(255.0f, c[i] + d[i] * k + 0.5f));
    }
}

// Bilinear read of a BGRA picture at texel coordinates (u, v) (centres at whole numbers + 0.5 in texture
// space minus 0.5, i.e. texel i's centre at i), clamped to the edge, into floats 0–255.
void sampleBilinear(const PixelBuffer& p, double u, double v, float* out) {
    const int w = p.width();
    const int h = p.height();
    u = std::clamp(u, 0.0, static_cast<double>(w - 1));
    v = std::clamp(v, 0.0, static_cast<double>(h - 1));
    const int x0 = static_cast<int>(u);
    const int y0 = static_cast<int>(v);
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const auto fx = static_cast<float>(u - x0);
    const auto fy = static_cast<float>(v - y0);
    const uint8_t* a = p.row(y0) + x0 * 4;
    const uint8_t* b = p.row(y0) + x1 * 4;
    const uint8_t* c = p.row(y1) + x0 * 4;
    const uint8_t* d = p.row(y1) + x1 * 4;
    for (int i = 0; i < 4; ++i) {
        const float top = a[i] + (b[i] - a[i]) * fx;
        const float bottom = c[i] + (d[i] - c[i]) * fx;
        out[i] = top + (bottom - top) * fy;
    }
}

// One axis of a scaled picture: for output pixel i (centre i + 0.5), the first of the two source texels
// it reads and the second one's weight in 1/256.
struct AxisTap {
    int32_t index = 0;
    int32_t weight = 0;
};

AxisTap axisTap(double texel, int size) {
    if (!(texel > 0) || size <= 1) {
        return {0, 0};
    }
    if (texel >= size - 1) {
        return {size - 1, 0};
    }
    auto index = static_cast<int32_t>(texel);
    auto weight = static_cast<int32_t>(std::lround((texel - index) * 256));
    if (weight >= 256) {
        ++index;
        weight = 0;
    }
    return {index, weight};
}

// A picture and its mip levels (2 × 2 box averages, as the GL upload makes them), made when first asked.
class MipChain {
public:
    void reset(const PixelBufferRef& picture) {
        if (picture == m_base) {
            return;
        }
        m_base = picture;
        m_valid = 1;
    }
    const PixelBuffer* level(int index) {
        if (!m_base) {
            return nullptr;
        }
        if (index <= 0) {
            return m_base.get();
        }
        const PixelBuffer* above = m_base.get();
        for (int i = 1; i <= index; ++i) {
            const int w = std::max(1, above->width() / 2);
            const int h = std::max(1, above->height() / 2);
            if (w == above->width() && h == above->height()) {
                return above;
            }
            if (m_levels.size() < static_cast<size_t>(i)) {
                m_levels.push_back(nullptr);
            }
            auto& slot = m_levels[static_cast<size_t>(i - 1)];
            if (!slot || slot->width() != w || slot->height() != h) {
                slot = std::make_unique<PixelBuffer>(w, h);
                m_valid = std::min(m_valid, i);
            }
            if (m_valid <= i) {
                libyuv::ARGBScale(above->data(), static_cast<int>(above->stride()), above->width(),
                                  above->height(), slot->data(), static_cast<int>(slot->stride()), w, h,
                                  libyuv::kFilterBox);
                m_valid = i + 1;
            }
            above = slot.get();
        }
        return above;
    }

private:
    PixelBufferRef m_base;
    std::vector<std::unique_ptr<PixelBuffer>> m_levels;
    int m_valid = 1; // levels below this one are up to date
};

// The nearest mip level to a footprint of `texelsPerPixel` (GL's nearest-level choice: lod rounded).
int nearestLevel(double texelsPerPixel) {
    if (!(texelsPerPixel > 1)) {
        return 0;
    }
    const double lod = std::log2(texelsPerPixel);
    return std::max(0, static_cast<int>(std::ceil(lod + 0.5)) - 1);
}

// One way of reading the screen onto the output: a picture level and the texel position of every
// output column and row.
struct ScreenMap {
    const PixelBuffer* level = nullptr;
    int weight = 256;                      // share of the frame (all maps together: 256)
    double u0 = 0, du = 0, v0 = 0, dv = 0; // texel = origin + step · (pixel + 0.5)
    int x0 = 0;                            // first column in `columns`
    std::vector<AxisTap> columns;
    struct alignas(16) Weights {
        int16_t w[8]; // (256 − w) × 4, w × 4
    };
    std::vector<Weights> columnWeights; // per column
    std::vector<uint32_t> pairWeights;  // per column: w << 16 | (256 − w)

    AxisTap row(int y) const { return axisTap(v0 + dv * (y + 0.5), level->height()); }
    void texel(double x, double y, double& u, double& v) const {
        u = u0 + du * x;
        v = v0 + dv * y;
    }
};

// libyuv's x86 row blend (the library the picture conversions already use), where the CPU has it.
const bool kHasAvx2 = libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0;
const bool kHasSsse3 = libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0;

// Vertical pass: the two source rows blended into `out` (source columns first…last, then one pixel
// more: the next source pixel, or a copy of the last where there is none, so the horizontal pass may
// read one beyond).
void blendRows(const PixelBuffer& level, const AxisTap& row, int first, int last, uint32_t* out) {
    const int h = level.height();
    const int end = std::min(last + 1, level.width() - 1); // the last column read
    const uint8_t* a = level.row(row.index) + first * 4;
    const uint8_t* b = level.row(std::min(row.index + 1, h - 1)) + first * 4;
    const int count = end - first + 1;
    auto* o = reinterpret_cast<uint8_t*>(out);
    const int bytes = count * 4;
    if (row.weight == 0) {
        std::memcpy(o, a, static_cast<size_t>(bytes));
    } else if (kHasAvx2) {
        libyuv::InterpolateRow_Any_AVX2(o, a, b - a, bytes, row.weight);
    } else if (kHasSsse3) {
        libyuv::InterpolateRow_Any_SSSE3(o, a, b - a, bytes, row.weight);
    } else {
        for (int i = 0; i < bytes; ++i) {
            o[i] = static_cast<uint8_t>((a[i] * (256 - row.weight) + b[i] * row.weight + 128) >> 8);
        }
    }
    if (end == last) {
        out[count] = out[count - 1];
    }
}

// Horizontal pass for output columns [a, b): out[x − a] from the blended row (which starts at source
// column `first`).
#if defined(__x86_64__)
// The horizontal pass four columns at a time: each column's two texels spread to 16-bit channel pairs
// and multiplied by its weight pair (the same arithmetic as the SSE2 loop below, rounded alike).
__attribute__((target("avx2"))) int blendColumnsAvx2(const ScreenMap& map, const uint32_t* row, int first,
                                                     int a, int b, uint32_t* out) {
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                            -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    int x = a;
    for (; x + 4 <= b; x += 4) {
        const size_t k = static_cast<size_t>(x - map.x0);
        auto pair = [&](size_t c) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (map.columns[c].index - first)));
        };
        auto weights = [&](size_t c) { return _mm_set1_epi32(static_cast<int>(map.pairWeights[c])); };
        const __m256i p01 = _mm256_shuffle_epi8(_mm256_setr_m128i(pair(k), pair(k + 1)), spread);
        const __m256i p23 = _mm256_shuffle_epi8(_mm256_setr_m128i(pair(k + 2), pair(k + 3)), spread);
        const __m256i w01 = _mm256_setr_m128i(weights(k), weights(k + 1));
        const __m256i w23 = _mm256_setr_m128i(weights(k + 2), weights(k + 3));
        const __m256i v01 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(p01, w01), half), 8);
        const __m256i v23 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(p23, w23), half), 8);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v01, v23), _mm256_setzero_si256());
        // Lane 0 holds columns 0 and 2, lane 1 columns 1 and 3.
        const __m256i ordered = _mm256_permutevar8x32_epi32(packed, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x - a)), _mm256_castsi256_si128(ordered));
    }
    return x;
}
#endif

void blendColumns(const ScreenMap& map, const uint32_t* row, int first, int a, int b, uint32_t* out) {
#if defined(__x86_64__)
    if (kHasAvx2) {
        const int done = blendColumnsAvx2(map, row, first, a, b, out);
        out += done - a;
        a = done;
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    for (int x = a; x < b; ++x) {
        const size_t k = static_cast<size_t>(x - map.x0);
        const uint32_t* p = row + (map.columns[k].index - first);
        __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        v = _mm_mullo_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(map.columnWeights[k].w)));
        v = _mm_add_epi16(v, _mm_srli_si128(v, 8));
        v = _mm_srli_epi16(_mm_add_epi16(v, half), 8);
        out[x - a] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
#else
    for (int x = a; x < b; ++x) {
        const size_t k = static_cast<size_t>(x - map.x0);
        const auto* p = reinterpret_cast<const uint8_t*>(row + (map.columns[k].index - first));
        const int w = map.columns[k].weight;
        uint8_t px[4];
        for (int c = 0; c < 4; ++c) {
            px[c] = static_cast<uint8_t>((p[c] * (256 - w) + p[c + 4] * w + 128) >> 8);
        }
        std::memcpy(&out[x - a], px, 4);
    }
#endif
}

// The horizontal pass of one shutter sample added into 16-bit sums, for output columns [a, b): each
// channel's two-texel blend (in 1/256) times the sample's weight (in 1/256), rounded to 1/256 and added,
// so that all samples together are rounded to 8 bits once, in resolveSums, instead of once each. The
// weights of a frame's samples add up to 256, so the sums stay within 255 × 256 plus one half per
// sample. `store` starts the sums.
inline uint16_t sampleShare(const uint8_t* p, int w, int weight, int c) {
    return static_cast<uint16_t>(((p[c] * (256 - w) + p[c + 4] * w) * weight + 128) >> 8);
}

#if defined(__x86_64__)
// One sample's shares of columns c (low lane) and c + 1 (high lane), (B, G, R, A) in order, in 32 bits.
// Below a weight of 128 the weight is folded into the 16-bit weight pairs (at most 256 × 127), so one
// multiply-add gives the product; heavier samples multiply the 32-bit blend.
template <bool folded>
__attribute__((target("avx2"))) inline __m256i columnShares(const ScreenMap& map, const uint32_t* row,
                                                            int first, size_t c, int weight) {
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                            -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i p0 =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (map.columns[c].index - first)));
    const __m128i p1 =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (map.columns[c + 1].index - first)));
    const __m256i p = _mm256_shuffle_epi8(_mm256_setr_m128i(p0, p1), spread);
    const __m256i w = _mm256_setr_m128i(_mm_set1_epi32(static_cast<int>(map.pairWeights[c])),
                                        _mm_set1_epi32(static_cast<int>(map.pairWeights[c + 1])));
    const __m256i v =
        folded ? _mm256_madd_epi16(p, _mm256_mullo_epi16(w, _mm256_set1_epi16(static_cast<int16_t>(weight))))
               : _mm256_mullo_epi32(_mm256_madd_epi16(p, w), _mm256_set1_epi32(weight));
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(128)), 8);
}

// Four columns at a time.
template <bool folded>
__attribute__((target("avx2"))) int accumulateColumnsAvx2(const ScreenMap& map, const uint32_t* row,
                                                          int first, int a, int b, int weight, bool store,
                                                          uint16_t* acc) {
    int x = a;
    for (; x + 4 <= b; x += 4) {
        const size_t k = static_cast<size_t>(x - map.x0);
        // Packed, the 64-bit quarters hold columns k, k + 2, k + 1, k + 3.
        const __m256i packed = _mm256_packus_epi32(columnShares<folded>(map, row, first, k, weight),
                                                   columnShares<folded>(map, row, first, k + 2, weight));
        const __m256i sums = _mm256_permute4x64_epi64(packed, 0xD8);
        auto* to = reinterpret_cast<__m256i*>(acc + static_cast<ptrdiff_t>(x - a) * 4);
        _mm256_storeu_si256(to, store ? sums : _mm256_add_epi16(_mm256_loadu_si256(to), sums));
    }
    return x;
}
#endif

void accumulateColumns(const ScreenMap& map, const uint32_t* row, int first, int a, int b, int weight,
                       bool store, uint16_t* acc) {
    int x = a;
#if defined(__x86_64__)
    if (kHasAvx2) {
        x = weight < 128 ? accumulateColumnsAvx2<true>(map, row, first, a, b, weight, store, acc)
                         : accumulateColumnsAvx2<false>(map, row, first, a, b, weight, store, acc);
    }
#endif
    for (; x < b; ++x) {
        const size_t k = static_cast<size_t>(x - map.x0);
        const auto* p = reinterpret_cast<const uint8_t*>(row + (map.columns[k].index - first));
        const int w = map.columns[k].weight;
        uint16_t* to = acc + static_cast<ptrdiff_t>(x - a) * 4;
        for (int c = 0; c < 4; ++c) {
            const uint16_t v = sampleShare(p, w, weight, c);
            to[c] = store ? v : static_cast<uint16_t>(to[c] + v);
        }
    }
}

// out = sums / 256, rounded.
void resolveSums(const uint16_t* acc, size_t count, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 16 <= count; i += 16) {
        const __m128i lo = _mm_srli_epi16(
            _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i)), half), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 8)), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i) {
        out[i] = static_cast<uint8_t>(std::min((acc[i] + 128) >> 8, 255));
    }
}

// The rows' fixed pool of helper threads: `run` calls job(0) on the caller and job(1…n−1) on the helpers
// and returns when all are done.
class Workers {
public:
    explicit Workers(int count) {
        for (int i = 1; i < count; ++i) {
            m_threads.emplace_back([this, i] { loop(i); });
        }
    }
    ~Workers() {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) {
            t.join();
        }
    }
    int count() const { return static_cast<int>(m_threads.size()) + 1; }
    void run(const std::function<void(int)>& job) {
        if (m_threads.empty()) {
            job(0);
            return;
        }
        {
            std::lock_guard guard(m_lock);
            m_job = &job;
            m_pending = static_cast<int>(m_threads.size());
            ++m_generation;
        }
        m_wake.notify_all();
        job(0);
        std::unique_lock guard(m_lock);
        m_done.wait(guard, [&] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void loop(int index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [&] { return m_stopping || m_generation != seen; });
                if (m_stopping) {
                    return;
                }
                seen = m_generation;
                job = m_job;
            }
            (*job)(index);
            {
                std::lock_guard guard(m_lock);
                --m_pending;
            }
            m_done.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)>* m_job = nullptr;
    int m_pending = 0;
    uint64_t m_generation = 0;
    bool m_stopping = false;
};

// The arrow as the GL renderer's texture holds it, with its mip chain. None when it cannot be drawn.
const CpuMipTexture* cursorTexture() {
    static const std::optional<CpuMipTexture> texture = []() -> std::optional<CpuMipTexture> {
        if (const auto picture = cursorTexturePicture()) {
            return CpuMipTexture(*picture);
        }
        return std::nullopt;
    }();
    return texture ? &*texture : nullptr;
}

// The layers' parameters of one frame, in pixels.
struct ShadowShape {
    double x = 0, y = 0, w = 0, h = 0, radius = 0, sigma = 1;
    double reach() const { return kShadowReach * sigma; }
    std::array<float, 4> colour{}; // straight, 0–1
    friend bool operator==(const ShadowShape&, const ShadowShape&) = default;
};

// What the cached bottom layers hold.
struct StaticKey {
    int width = 0, height = 0;
    bool haveScreen = false;
    Rect screen;
    double radius = 0;
    std::optional<ShadowShape> shadow;
    friend bool operator==(const StaticKey&, const StaticKey&) = default;
};

} // namespace

struct SoftwareFrameRenderer::State {
    RenderScene scene;
    Workers workers;
    PixelBufferRef background; // premultiplied, the render size; none: black
    Size backgroundSize;
    bool backgroundMade = false;

    std::unique_ptr<PixelBuffer> staticLayers;
    std::optional<StaticKey> staticKey;   // what staticLayers holds
    std::optional<StaticKey> previousKey; // the last frame's
    uint64_t builds = 0;

    std::vector<float> cursorImage;              // see drawFrame
    std::optional<CursorBlurGeometry> cursorKey; // what cursorImage holds
    int cursorLeft = 0, cursorTop = 0, cursorWidth = 0, cursorHeight = 0;

    MipChain screenLevels;
    std::vector<ScreenMap> maps;
    std::vector<std::vector<uint32_t>> rowScratch; // per thread: blended row, scaled span
    std::vector<std::vector<uint32_t>> spanScratch;
    std::vector<std::vector<uint16_t>> accumulator;

    State(const RenderScene& s, int threads)
        : scene(s)
        , workers(std::max(1, threads)) {}
};

SoftwareFrameRenderer::SoftwareFrameRenderer(const RenderScene& scene, int threads)
    : m_state(std::make_unique<State>(scene, threads)) {}

SoftwareFrameRenderer::~SoftwareFrameRenderer() = default;

uint64_t SoftwareFrameRenderer::staticLayerBuilds() const {
    return m_state->builds;
}

namespace {

// "Over" of one straight colour at alpha a (0…65536) on a run of pixels.
inline void blendRun(uint8_t* d, int count, const uint32_t* colour, uint32_t a) {
    const uint32_t k = 65536 - a;
    const uint32_t cb = colour[0] * a + 32768;
    const uint32_t cg = colour[1] * a + 32768;
    const uint32_t cr = colour[2] * a + 32768;
    for (int i = 0; i < count; ++i, d += 4) {
        d[0] = static_cast<uint8_t>((cb + d[0] * k) >> 16);
        d[1] = static_cast<uint8_t>((cg + d[1] * k) >> 16);
        d[2] = static_cast<uint8_t>((cr + d[2] * k) >> 16);
    }
}

// A shadow (a rounded rectangle's coverage blurred by a Gaussian, as the GL shadow program draws it) on
// rows [y0, y1), leaving out each row's span [a, b) that `skip(y, a, b)` names. Along the straight
// sides the profile depends on one coordinate only: a row above or below the shape takes one value
// along its straight part, and the columns beside it take one value per column for every row of the
// straight part; only the corners are worked out pixel by pixel.
template <typename Skip> void drawShadow(PixelBuffer& out, int y0, int y1, const ShadowShape& s, Skip skip) {
    const ShadowProfile& profile = shadowProfile();
    const int w = out.width();
    const double reach = s.reach();
    const auto& c = s.colour;
    const uint32_t colour[3] = {static_cast<uint32_t>(std::lround(c[2] * 255)),
                                static_cast<uint32_t>(std::lround(c[1] * 255)),
                                static_cast<uint32_t>(std::lround(c[0] * 255))};
    auto alphaOf = [&](double distance) {
        return static_cast<uint32_t>(std::lround(c[3] * profile(distance / s.sigma) * 65536));
    };
    const double cx = s.x + s.w / 2;
    const double cy = s.y + s.h / 2;
    const double bx = std::max(s.w / 2 - s.radius, 0.0);
    const double by = std::max(s.h / 2 - s.radius, 0.0);
    const int xa = std::max(0, static_cast<int>(std::floor(s.x - reach)));
    const int xb = std::min(w, static_cast<int>(std::ceil(s.x + s.w + reach)));
    if (xb <= xa) {
        return;
    }
    // The straight part's columns: centres with |x − cx| ≤ bx.
    const int sx0 = std::clamp(static_cast<int>(std::ceil(cx - bx - 0.5)), xa, xb);
    const int sx1 = std::clamp(static_cast<int>(std::floor(cx + bx - 0.5)) + 1, sx0, xb);
    std::vector<uint32_t> columnAlpha; // beside the straight rows, per column (outside the shape)
    const int ya = std::max(y0, static_cast<int>(std::floor(s.y - reach)));
    const int yb = std::min(y1, static_cast<int>(std::ceil(s.y + s.h + reach)));
    for (int y = ya; y < yb; ++y) {
        const double py = y + 0.5;
        const double qy = std::abs(py - cy) - by;
        int ca = 0, cb = 0;
        skip(y, ca, cb);
        uint8_t* row = out.row(y);
        auto pixel = [&](int x) {
            if (x >= ca && x < cb) {
                return;
            }
            const double d = roundedRectDistance(x + 0.5, py, s.x, s.y, s.w, s.h, s.radius);
            const uint32_t a = alphaOf(d);
            if (a > 64) {
                blendRun(row + x * 4, 1, colour, a);
            }
        };
        auto run = [&](int from, int to, uint32_t a) { // [from, to) less the skipped span
            if (a <= 64) {
                return;
            }
            const int m0 = std::max(from, ca);
            const int m1 = std::min(to, cb);
            if (m1 <= m0) {
                blendRun(row + from * 4, to - from, colour, a);
                return;
            }
            blendRun(row + from * 4, m0 - from, colour, a);
            blendRun(row + m1 * 4, to - m1, colour, a);
        };
        if (qy >= 0) {
            // Above or below the straight sides: one value along the straight part.
            for (int x = xa; x < sx0; ++x) {
                pixel(x);
            }
            if (sx1 > sx0) {
                run(sx0, sx1, alphaOf(qy - s.radius));
            }
            for (int x = sx1; x < xb; ++x) {
                pixel(x);
            }
            continue;
        }
        if (columnAlpha.empty()) {
            columnAlpha.resize(static_cast<size_t>(xb - xa));
            for (int x = xa; x < xb; ++x) {
                const double qx = std::abs(x + 0.5 - cx) - bx;
                columnAlpha[static_cast<size_t>(x - xa)] = qx >= 0 ? alphaOf(qx - s.radius) : 0;
            }
        }
        // Beside the shape: the column's value; inside it (between sx0 and sx1) pixel by pixel.
        for (int x = xa; x < sx0; ++x) {
            if (!(x >= ca && x < cb)) {
                const uint32_t a = columnAlpha[static_cast<size_t>(x - xa)];
                if (a > 64) {
                    blendRun(row + x * 4, 1, colour, a);
                }
            }
        }
        for (int x = sx0; x < sx1; ++x) {
            if (x >= ca && x < cb) {
                x = cb - 1;
                continue;
            }
            pixel(x);
        }
        for (int x = sx1; x < xb; ++x) {
            if (!(x >= ca && x < cb)) {
                const uint32_t a = columnAlpha[static_cast<size_t>(x - xa)];
                if (a > 64) {
                    blendRun(row + x * 4, 1, colour, a);
                }
            }
        }
    }
}

// Rows [y0, y1) of the background (or black) and the screen's shadow, into `out`, leaving out the
// screen's fully covered span of each row when `skipScreen` (the screen is drawn there anyway).
void drawBottomLayers(PixelBuffer& out, int y0, int y1, const PixelBuffer* background, const StaticKey& key,
                      bool skipScreen) {
    const int w = out.width();
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = out.row(y);
        if (background && y < background->height()) {
            const int n = std::min(w, background->width());
            std::memcpy(row, background->row(y), static_cast<size_t>(n) * 4);
            if (n < w) {
                std::memset(row + n * 4, 0, static_cast<size_t>(w - n) * 4);
            }
            for (int x = 0; x < w; ++x) {
                row[x * 4 + 3] = 255;
            }
        } else {
            for (int x = 0; x < w; ++x) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
                row[x * 4 + 3] = 255;
            }
        }
    }
    if (!key.shadow) {
        return;
    }
    const Rect& G = key.screen;
    drawShadow(out, y0, y1, *key.shadow, [&](int y, int& ca, int& cb) {
        ca = cb = 0;
        if (skipScreen) {
            coveredSpan(G, key.radius, y, out.width(), ca, cb);
        }
    });
}

} // namespace

void SoftwareFrameRenderer::drawFrame(const FrameState& frame, const PixelBufferRef& display,
                                      const PixelBufferRef& webcam, PixelBuffer& out) {
    State& st = *m_state;
    const int W = out.width();
    const int H = out.height();
    const double rw = frame.renderSize.width;
    const double rh = frame.renderSize.height;

    // 1. The background picture at the render size, made once.
    const Size bgSize{std::max(1.0, std::ceil(rw)), std::max(1.0, std::ceil(rh))};
    if (!st.backgroundMade || !(st.backgroundSize == bgSize)) {
        st.backgroundMade = true;
        st.backgroundSize = bgSize;
        st.background = nullptr;
        const auto& b = st.scene.background;
        if (b.style != BackgroundStyle::none) {
            st.background = BackgroundImageComposer::backgroundImage(b.style, b.customImagePath, b.customItem,
                                                                     static_cast<int>(bgSize.width),
                                                                     static_cast<int>(bgSize.height));
        }
        st.staticKey.reset();
    }

    // 2. Where the screen goes.
    const bool haveScreen = display && display->width() > 0 && display->height() > 0;
    const Rect& S = frame.screen.rect;
    const Rect Z = zoomedScreenRect(S, frame.contentRect, CameraValues::of(frame.zoomState)).rect;
    const Rect& G = Z; // render units are pixels here
    const double radius = frame.screen.cornerRadius > 0 ? frame.screen.cornerRadius : 0;
    const double feather = frame.screen.cornerRadius > 0 ? kEdgeFeather : 0;

    StaticKey key;
    key.width = W;
    key.height = H;
    key.haveScreen = haveScreen;
    key.screen = G;
    key.radius = radius;
    if (haveScreen && frame.screen.shadow && frame.screen.shadow->blur > 0 &&
        frame.screen.shadow->color[3] > 0) {
        const auto& sh = *frame.screen.shadow;
        ShadowShape shape;
        shape.sigma = std::max(0.5, sh.blur * 0.5);
        shape.x = G.origin.x;
        shape.y = G.origin.y + sh.offsetY;
        shape.w = G.size.width;
        shape.h = G.size.height;
        shape.radius = radius;
        shape.colour = {sh.color[0], sh.color[1], sh.color[2], sh.color[3]};
        key.shadow = shape;
    }

    // The cache is rebuilt when the layers rest a second frame at a new place; while they move they are
    // drawn straight into the frame (a cache used once would cost a copy more).
    bool useCache = st.staticKey && *st.staticKey == key;
    bool buildCache = !useCache && st.previousKey && *st.previousKey == key;
    st.previousKey = key;
    if (buildCache) {
        if (!st.staticLayers || st.staticLayers->width() != W || st.staticLayers->height() != H) {
            st.staticLayers = std::make_unique<PixelBuffer>(W, H);
        }
        ++st.builds;
    }

    // 3. The screen's maps: one per shutter sample (coincident ones merged), each from its nearest level.
    st.maps.clear();
    if (haveScreen) {
        st.screenLevels.reset(display);
        struct Sample {
            double crop[4];
            double weight;
        };
        std::vector<Sample> samples;
        const auto& shutter = frame.shutter.samples;
        if (shutter.size() < 2) {
            samples.push_back({{0, 0, 1, 1}, 1});
        } else {
            const size_t n = std::min(shutter.size(), kShutterSampleLimit);
            for (size_t i = 0; i < n; ++i) {
                const Rect Zi = zoomedScreenRect(S, frame.contentRect, CameraValues::of(shutter[i])).rect;
                const double dw = Zi.size.width > 0 ? Zi.size.width : 1;
                const double dh = Zi.size.height > 0 ? Zi.size.height : 1;
                samples.push_back({{(Z.origin.x - Zi.origin.x) / dw, (Z.origin.y - Zi.origin.y) / dh,
                                    Z.size.width / dw, Z.size.height / dh},
                                   shutter[i].weight});
            }
            // Samples that put the picture within a quarter pixel of each other are one.
            auto distance = [&](const Sample& a, const Sample& b) {
                double d = 0;
                for (int u = 0; u <= 1; ++u) {
                    d = std::max(d, std::abs(G.size.width *
                                             ((u - a.crop[0]) / a.crop[2] - (u - b.crop[0]) / b.crop[2])));
                    d = std::max(d, std::abs(G.size.height *
                                             ((u - a.crop[1]) / a.crop[3] - (u - b.crop[1]) / b.crop[3])));
                }
                return std::isfinite(d) ? d : INFINITY;
            };
            std::vector<Sample> merged;
            for (size_t first = 0; first < samples.size();) {
                size_t last = first;
                while (last + 1 < samples.size() &&
                       distance(samples[first], samples[last + 1]) <= kCoincidentSampleDistance) {
                    ++last;
                }
                Sample m{{0, 0, 0, 0}, 0};
                for (size_t i = first; i <= last; ++i) {
                    m.weight += samples[i].weight;
                }
                for (size_t i = first; i <= last; ++i) {
                    const double k = m.weight > 0 ? samples[i].weight / m.weight
                                                  : 1.0 / static_cast<double>(last - first + 1);
                    for (int c = 0; c < 4; ++c) {
                        m.crop[c] += k * samples[i].crop[c];
                    }
                }
                merged.push_back(m);
                first = last + 1;
            }
            samples = std::move(merged);
        }
        double total = 0;
        for (const auto& s : samples) {
            total += std::max(s.weight, 0.0);
        }
        int given = 0;
        const int x0 = std::max(0, static_cast<int>(std::floor(G.origin.x - feather - 1)));
        const int x1 = std::min(W, static_cast<int>(std::ceil(G.origin.x + G.size.width + feather + 1)));
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& s = samples[i];
            ScreenMap map;
            const double tw = s.crop[2] * display->width();
            const double th = s.crop[3] * display->height();
            const double footprint = std::max(std::abs(tw / G.size.width), std::abs(th / G.size.height));
            map.level = st.screenLevels.level(nearestLevel(footprint));
            const double lw = map.level->width();
            const double lh = map.level->height();
            // texel = (crop.x + (px − G.x) / G.w · crop.w) · levelWidth − 0.5
            map.du = s.crop[2] / G.size.width * lw;
            map.u0 = s.crop[0] * lw - G.origin.x * map.du - 0.5;
            map.dv = s.crop[3] / G.size.height * lh;
            map.v0 = s.crop[1] * lh - G.origin.y * map.dv - 0.5;
            if (i + 1 == samples.size()) {
                map.weight = 256 - given;
            } else {
                map.weight = total > 0 ? static_cast<int>(std::lround(256 * std::max(s.weight, 0.0) / total))
                                       : static_cast<int>(256 / samples.size());
                map.weight = std::min(map.weight, 256 - given);
            }
            given += map.weight;
            map.x0 = x0;
            for (int x = x0; x < x1; ++x) {
                map.columns.push_back(axisTap(map.u0 + map.du * (x + 0.5), map.level->width()));
                const auto wt = static_cast<int16_t>(map.columns.back().weight);
                const auto wa = static_cast<int16_t>(256 - wt);
                map.columnWeights.push_back({{wa, wa, wa, wa, wt, wt, wt, wt}});
                map.pairWeights.push_back(static_cast<uint32_t>(wt) << 16 | static_cast<uint16_t>(wa));
            }
            if (map.weight > 0 || samples.size() == 1) {
                st.maps.push_back(std::move(map));
            }
        }
    }

    const int threads = st.workers.count();
    st.rowScratch.resize(static_cast<size_t>(threads));
    st.spanScratch.resize(static_cast<size_t>(threads));
    st.accumulator.resize(static_cast<size_t>(threads));

    // The layers above the screen, worked out once per frame.
    struct Ripple {
        double cx, cy, radius, opacity;
    };
    std::vector<Ripple> ripples;
    for (const CursorRippleDescriptor& unzoomed : frame.ripples) {
        const CursorRippleDescriptor r = rippleOnZoomedScreen(unzoomed, S, Z);
        if (isRippleVisible(r)) {
            ripples.push_back({r.center.x, r.center.y, r.radius, r.opacity});
        }
    }

    // The cursor: its quad (grown by the blur's reach) and the inverse of the turn that places it.
    struct CursorDraw {
        bool present = false;
        double originX = 0, originY = 0; // the unturned arrow's top-left corner (texture 0, 0)
        double qw = 1, qh = 1;           // the arrow's size
        double padX = 0, padY = 0;       // the quad reaches this far beyond the arrow
        double pivotX = 0, pivotY = 0;
        double cosT = 1, sinT = 0;
        double opacity = 1;
        double lineX = 0, lineY = 0;                   // half the motion line, texture units
        double sigmaX = 0, sigmaY = 0;                 // the idle blur, texture units
        double minX = 0, minY = 0, maxX = 0, maxY = 0; // bounds of the turned quad
    } cursor;
    if (frame.cursor && cursorTexture()) {
        const CursorRenderDescriptor d = cursorOnZoomedScreen(*frame.cursor, S, Z);
        const CursorPlacement c = cursorPlacement(d, d.drawOrigin, d.size, 1);
        if (c.width > 0 && c.height > 0 && d.opacity > 0) {
            cursor.present = true;
            cursor.originX = c.origin.x;
            cursor.originY = c.origin.y;
            cursor.qw = c.width;
            cursor.qh = c.height;
            cursor.padX = c.padX;
            cursor.padY = c.padY;
            cursor.pivotX = c.pivot.x;
            cursor.pivotY = c.pivot.y;
            cursor.cosT = c.cosT;
            cursor.sinT = c.sinT;
            cursor.opacity = d.opacity;
            cursor.lineX = c.lineX / c.width;
            cursor.lineY = c.lineY / c.height;
            cursor.sigmaX = c.sigma / c.width;
            cursor.sigmaY = c.sigma / c.height;
            const std::array<Point, 4> corners{
                Point{c.origin.x - c.padX, c.origin.y - c.padY},
                Point{c.origin.x + c.width + c.padX, c.origin.y - c.padY},
                Point{c.origin.x - c.padX, c.origin.y + c.height + c.padY},
                Point{c.origin.x + c.width + c.padX, c.origin.y + c.height + c.padY}};
            cursor.minX = cursor.minY = INFINITY;
            cursor.maxX = cursor.maxY = -INFINITY;
            for (Point p : corners) {
                const Point q = c.turned(p);
                cursor.minX = std::min(cursor.minX, q.x);
                cursor.maxX = std::max(cursor.maxX, q.x);
                cursor.minY = std::min(cursor.minY, q.y);
                cursor.maxY = std::max(cursor.maxY, q.y);
            }
        }
    }

    // The webcam: its frame, picture part, rounded mask, border and shadow.
    struct WebcamDraw {
        bool present = false;
        Rect frame;   // W
        Rect texture; // T
        double rho = 0, phi = 0.75, beta = 0;
        std::array<float, 4> border{};
        std::optional<ShadowShape> shadow;
    } cam;
    if (frame.webcam && webcam && webcam->width() > 0 && webcam->height() > 0) {
        const WebcamFrameState& c = *frame.webcam;
        const Rect webcamRect =
            webcamTargetRect(c.presentedRect, Rect(0, 0, rw, rh), frame.zoomState.transitionProgress);
        const WebcamPlacement placement =
            webcamPlacement(c.frameType, webcamRect, Size{double(webcam->width()), double(webcam->height())});
        const Rect& R = placement.frame;
        const Rect& P = placement.picture;
        cam.present = R.size.width > 0 && R.size.height > 0;
        cam.frame = R;
        cam.texture =
            P.size.width > 0 && P.size.height > 0
                ? Rect((R.origin.x - P.origin.x) / P.size.width, (R.origin.y - P.origin.y) / P.size.height,
                       R.size.width / P.size.width, R.size.height / P.size.height)
                : Rect(0, 0, 1, 1);
        cam.rho = c.roundness * std::min(R.size.width, R.size.height) / 2;
        const double m = std::min(R.size.width, R.size.height);
        cam.phi = m <= 1 ? 0.75 : std::min(1.25, std::max(0.75, 0.004 * m));
        const auto& deco = c.decoration;
        if (deco.borderWidth > 0 && deco.borderColor[3] > 0) {
            cam.beta = deco.borderWidth;
            cam.border = {deco.borderColor[0], deco.borderColor[1], deco.borderColor[2], deco.borderColor[3]};
        }
        if (deco.shadowBlur > 0 && deco.shadowColor[3] > 0) {
            ShadowShape s;
            s.sigma = std::max(0.5, deco.shadowBlur / 2);
            const double spread = std::max(0.0, deco.shadowSpread);
            s.x = R.origin.x - spread + deco.shadowOffsetX;
            s.y = R.origin.y - spread + deco.shadowOffsetY;
            s.w = R.size.width + 2 * spread;
            s.h = R.size.height + 2 * spread;
            s.radius = spread + cam.rho;
            s.colour = {deco.shadowColor[0], deco.shadowColor[1], deco.shadowColor[2], deco.shadowColor[3]};
            cam.shadow = s;
        }
    }

    // The cursor's picture (premultiplied, 0…1, before its opacity) over the pixels its quad touches, read
    // as the GL renderer reads the arrow at each pixel centre inside the turned quad: without blur as a
    // plain textured quad (one trilinear read), with blur as its cursor program. Made again only when it
    // would come out different (a resting cursor keeps it; its opacity is applied when blending).
    if (cursor.present) {
        const int left = static_cast<int>(std::floor(cursor.minX));
        const int top = static_cast<int>(std::floor(cursor.minY));
        // Picture pixel centre -> turned back about the pivot (the inverse of (dx cos + dy sin,
        // −dx sin + dy cos)) -> the arrow's texture coordinates: linear in the pixel.
        auto uvAt = [&](double px, double py) {
            const double dx = px - cursor.pivotX;
            const double dy = py - cursor.pivotY;
            return std::array<double, 2>{
                (cursor.pivotX + dx * cursor.cosT - dy * cursor.sinT - cursor.originX) / cursor.qw,
                (cursor.pivotY + dx * cursor.sinT + dy * cursor.cosT - cursor.originY) / cursor.qh};
        };
        CursorBlurGeometry geometry;
        geometry.width = std::max(static_cast<int>(std::ceil(cursor.maxX)) - left, 0);
        geometry.height = std::max(static_cast<int>(std::ceil(cursor.maxY)) - top, 0);
        geometry.origin = uvAt(left, top);
        geometry.xStep = {cursor.cosT / cursor.qw, cursor.sinT / cursor.qh};
        geometry.yStep = {-cursor.sinT / cursor.qw, cursor.cosT / cursor.qh};
        geometry.inside = {-cursor.padX / cursor.qw, -cursor.padY / cursor.qh, 1 + cursor.padX / cursor.qw,
                           1 + cursor.padY / cursor.qh};
        geometry.halfLine = {cursor.lineX, cursor.lineY};
        geometry.sigma = {cursor.sigmaX, cursor.sigmaY};
        if (geometry != st.cursorKey || st.cursorImage.empty()) {
            st.cursorKey = geometry;
            st.cursorWidth = geometry.width;
            st.cursorHeight = geometry.height;
            st.cursorImage.resize(static_cast<size_t>(geometry.width) * geometry.height * 4);
            const CpuMipTexture& arrow = *cursorTexture();
            const int parts = st.workers.count();
            st.workers.run([&](int part) {
                const int y0 = geometry.height * part / parts;
                const int y1 = geometry.height * (part + 1) / parts;
                drawCursorRows(arrow, geometry, y0, y1,
                               st.cursorImage.data() + static_cast<size_t>(y0) * geometry.width * 4);
            });
        }
        st.cursorLeft = left;
        st.cursorTop = top;
    }

    const PixelBuffer* cache = useCache ? st.staticLayers.get() : nullptr;
    const bool screenOpaque = haveScreen && !st.maps.empty();

    auto band = [&](int index) {
        const int y0 = H * index / threads;
        const int y1 = H * (index + 1) / threads;
        if (buildCache) {
            drawBottomLayers(*st.staticLayers, y0, y1, st.background.get(), key, false);
        }
        const PixelBuffer* from = buildCache ? st.staticLayers.get() : cache;
        auto& rowBuf = st.rowScratch[static_cast<size_t>(index)];
        auto& span = st.spanScratch[static_cast<size_t>(index)];
        auto& acc = st.accumulator[static_cast<size_t>(index)];

        // Bottom layers: copied from the cache, or drawn here, except the screen's covered span.
        const double gmidX = G.origin.x + G.size.width / 2;
        const double gmidY = G.origin.y + G.size.height / 2;
        auto screenSpan = [&](int y, int& a, int& b) {
            a = b = 0;
            if (screenOpaque) {
                coveredSpan(G, radius, y, W, a, b);
            }
        };
        if (from) {
            for (int y = y0; y < y1; ++y) {
                int a = 0, b = 0;
                screenSpan(y, a, b);
                uint8_t* row = out.row(y);
                const uint8_t* src = from->row(y);
                if (b > a) {
                    std::memcpy(row, src, static_cast<size_t>(a) * 4);
                    std::memcpy(row + b * 4, src + b * 4, static_cast<size_t>(W - b) * 4);
                } else {
                    std::memcpy(row, src, static_cast<size_t>(W) * 4);
                }
            }
        } else {
            drawBottomLayers(out, y0, y1, st.background.get(), key, screenOpaque);
        }

        // The screen.
        if (screenOpaque) {
            const double reachY = G.size.height / 2 + feather;
            const int ry0 =
                std::max({y0, static_cast<int>(std::floor(gmidY - reachY - 0.5)), centreFirst(G.origin.y)});
            const int ry1 = std::min({y1, static_cast<int>(std::ceil(gmidY + reachY + 0.5)),
                                      centreFirst(G.origin.y + G.size.height)});
            const int qx0 = centreFirst(G.origin.x);
            const int qx1 = centreFirst(G.origin.x + G.size.width);
            const bool single = st.maps.size() == 1;
            for (int y = ry0; y < ry1; ++y) {
                const double py = y + 0.5;
                const double outer = rowHalfExtent(py - gmidY, G.size.width, G.size.height, radius, feather);
                if (outer < 0) {
                    continue;
                }
                int a = 0, b = 0;
                screenSpan(y, a, b);
                // GL draws nothing outside the quad: only pixels whose centres lie inside G.
                const int oa =
                    std::clamp(std::max(static_cast<int>(std::floor(gmidX - outer - 0.5)), qx0), 0, W);
                const int ob =
                    std::clamp(std::min(static_cast<int>(std::ceil(gmidX + outer - 0.5)) + 1, qx1), oa, W);
                // Compute the whole outer span, write the covered part, blend the rest by coverage.
                const int sa = std::max(oa, st.maps.front().x0);
                const int sb =
                    std::min(ob, st.maps.front().x0 + static_cast<int>(st.maps.front().columns.size()));
                if (sb <= sa) {
                    continue;
                }
                span.resize(static_cast<size_t>(sb - sa));
                uint8_t* row = out.row(y);
                const int ca = std::max(a, sa);
                const int cb = std::min(b, sb);
                if (single) {
                    // The covered part straight into the frame, the edges into the span for blending.
                    const ScreenMap& map = st.maps.front();
                    const int first = map.columns[static_cast<size_t>(sa - map.x0)].index;
                    const int last = map.columns[static_cast<size_t>(sb - 1 - map.x0)].index;
                    rowBuf.resize(static_cast<size_t>(last - first + 3));
                    blendRows(*map.level, map.row(y), first, last, rowBuf.data());
                    if (cb > ca) {
                        blendColumns(map, rowBuf.data(), first, ca, cb,
                                     reinterpret_cast<uint32_t*>(row) + ca);
                        blendColumns(map, rowBuf.data(), first, sa, ca, span.data());
                        blendColumns(map, rowBuf.data(), first, cb, sb, span.data() + (cb - sa));
                    } else {
                        blendColumns(map, rowBuf.data(), first, sa, sb, span.data());
                    }
                } else {
                    acc.resize(static_cast<size_t>(sb - sa) * 4);
                    bool store = true;
                    for (const ScreenMap& map : st.maps) {
                        const int first = map.columns[static_cast<size_t>(sa - map.x0)].index;
                        const int last = map.columns[static_cast<size_t>(sb - 1 - map.x0)].index;
                        rowBuf.resize(static_cast<size_t>(last - first + 3));
                        blendRows(*map.level, map.row(y), first, last, rowBuf.data());
                        accumulateColumns(map, rowBuf.data(), first, sa, sb, map.weight, store, acc.data());
                        store = false;
                    }
                    resolveSums(acc.data(), acc.size(), reinterpret_cast<uint8_t*>(span.data()));
                    if (cb > ca) {
                        std::memcpy(row + ca * 4,
                                    reinterpret_cast<const uint8_t*>(span.data()) + (ca - sa) * 4,
                                    static_cast<size_t>(cb - ca) * 4);
                    }
                }
                const auto* spanBytes = reinterpret_cast<const uint8_t*>(span.data());
                for (int x = sa; x < sb; ++x) {
                    if (x >= ca && x < cb) {
                        x = cb - 1;
                        continue;
                    }
                    const double d = roundedRectDistance(x + 0.5, py, G.origin.x, G.origin.y, G.size.width,
                                                         G.size.height, radius);
                    const double cov = edgeCoverage(d, feather);
                    if (cov <= 0) {
                        continue;
                    }
                    const uint8_t* s = spanBytes + (x - sa) * 4;
                    const double alpha = cov * s[3] / 255.0;
                    blendStraight(row + x * 4, s[0], s[1], s[2], alpha);
                }
            }
        }

        // Click ripples: a white disc out to 85 % of the radius, fading to nothing at the radius.
        for (const Ripple& r : ripples) {
            const int ya = std::max(y0, static_cast<int>(std::floor(r.cy - r.radius)));
            const int yb = std::min(y1, static_cast<int>(std::ceil(r.cy + r.radius)));
            const int xa = std::max(0, static_cast<int>(std::floor(r.cx - r.radius)));
            const int xb = std::min(W, static_cast<int>(std::ceil(r.cx + r.radius)));
            for (int y = ya; y < yb; ++y) {
                uint8_t* row = out.row(y);
                for (int x = xa; x < xb; ++x) {
                    const double d = std::hypot(x + 0.5 - r.cx, y + 0.5 - r.cy) - 0.85 * r.radius;
                    const double a = r.opacity * edgeCoverage(d, 0.15 * r.radius);
                    if (a > 0) {
                        blendStraight(row + x * 4, 255, 255, 255, a);
                    }
                }
            }
        }

        // The cursor: its picture blended with its opacity.
        if (cursor.present && !st.cursorImage.empty()) {
            const int ya = std::max(y0, st.cursorTop);
            const int yb = std::min(y1, st.cursorTop + st.cursorHeight);
            const int xa = std::max(0, st.cursorLeft);
            const int xb = std::min(W, st.cursorLeft + st.cursorWidth);
            const auto opacity = static_cast<float>(cursor.opacity) * 255.0f;
            for (int y = ya; y < yb; ++y) {
                uint8_t* row = out.row(y);
                const float* src =
                    st.cursorImage.data() +
                    (static_cast<size_t>(y - st.cursorTop) * st.cursorWidth - st.cursorLeft) * 4;
                for (int x = xa; x < xb; ++x) {
                    const float* c = src + static_cast<size_t>(x) * 4;
                    if (c[3] <= 0) {
                        continue;
                    }
                    const float premultiplied[4] = {c[0] * opacity, c[1] * opacity, c[2] * opacity,
                                                    c[3] * opacity};
                    blendPremultiplied(row + x * 4, premultiplied);
                }
            }
        }

        // The webcam's shadow, picture and border.
        if (cam.present) {
            if (cam.shadow) {
                drawShadow(out, y0, y1, *cam.shadow, [](int, int& a, int& b) { a = b = 0; });
            }
            const Rect& R = cam.frame;
            const double f = cam.phi;
            const int ya = std::max(y0, centreFirst(R.origin.y));
            const int yb = std::min(y1, centreFirst(R.origin.y + R.size.height));
            const int xa = std::max(0, centreFirst(R.origin.x));
            const int xb = std::min(W, centreFirst(R.origin.x + R.size.width));
            const double iw = R.size.width - 2 * cam.beta;
            const double ih = R.size.height - 2 * cam.beta;
            // Where the shape (within its border) covers a pixel fully, the picture alone is drawn there.
            const bool ringed = cam.beta > 0 && iw > 0 && ih > 0;
            const Rect inner = ringed ? Rect(R.origin.x + cam.beta, R.origin.y + cam.beta, iw, ih) : R;
            const double innerRadius = ringed ? std::max(cam.rho - cam.beta, 0.0) : cam.rho;
            const bool bordered = cam.beta > 0;
            for (int y = ya; y < yb; ++y) {
                uint8_t* row = out.row(y);
                int fa = 0, fb = 0;
                if (!bordered || ringed) {
                    coveredSpan(inner, innerRadius, y, W, fa, fb);
                }
                for (int x = xa; x < xb; ++x) {
                    const double px = x + 0.5;
                    const double py = y + 0.5;
                    if (x >= fa && x < fb) {
                        const double lx = (px - R.origin.x) / R.size.width;
                        const double ly = (py - R.origin.y) / R.size.height;
                        float c[4];
                        sampleBilinear(
                            *webcam,
                            (cam.texture.origin.x + lx * cam.texture.size.width) * webcam->width() - 0.5,
                            (cam.texture.origin.y + ly * cam.texture.size.height) * webcam->height() - 0.5,
                            c);
                        blendStraight(row + x * 4, c[0], c[1], c[2], c[3] / 255.0);
                        continue;
                    }
                    const double d = roundedRectDistance(px, py, R.origin.x, R.origin.y, R.size.width,
                                                         R.size.height, cam.rho);
                    const double cov = edgeCoverage(d, f);
                    if (cov <= 0) {
                        continue;
                    }
                    const double lx = (px - R.origin.x) / R.size.width;
                    const double ly = (py - R.origin.y) / R.size.height;
                    float c[4];
                    sampleBilinear(
                        *webcam, (cam.texture.origin.x + lx * cam.texture.size.width) * webcam->width() - 0.5,
                        (cam.texture.origin.y + ly * cam.texture.size.height) * webcam->height() - 0.5, c);
                    blendStraight(row + x * 4, c[0], c[1], c[2], cov * c[3] / 255.0);
                    if (cam.beta > 0) {
                        double mask = cov;
                        if (iw > 0 && ih > 0) {
                            const double di =
                                roundedRectDistance(px, py, R.origin.x + cam.beta, R.origin.y + cam.beta, iw,
                                                    ih, std::max(cam.rho - cam.beta, 0.0));
                            mask = std::max(cov - edgeCoverage(di, f), 0.0);
                        }
                        const double a = cam.border[3] * mask;
                        if (a > 0) {
                            blendStraight(row + x * 4, cam.border[2] * 255, cam.border[1] * 255,
                                          cam.border[0] * 255, a);
                        }
                    }
                }
            }
        }
    };
    st.workers.run(band);
    if (buildCache) {
        st.staticKey = key;
    }
}

} // namespace qv
