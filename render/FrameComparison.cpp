#include "render/FrameComparison.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qv {

double peakSignalToNoiseRatio(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        throw std::invalid_argument("The pictures differ in size.");
    }
    uint64_t squared = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.row(y);
        const uint8_t* q = b.row(y);
        for (int x = 0; x < a.width() * 4; x += 4) {
            for (int c = 0; c < 3; ++c) {
                const int d = p[x + c] - q[x + c];
                squared += static_cast<uint64_t>(d * d);
            }
        }
    }
    if (squared == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double samples = 3.0 * a.width() * a.height();
    return 10 * std::log10(255.0 * 255.0 / (static_cast<double>(squared) / samples));
}

} // namespace qv
