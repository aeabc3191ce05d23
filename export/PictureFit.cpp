#include "export/PictureFit.h"

#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qv {

PixelBufferRef fitPicture(const PixelBuffer& picture, int width, int height, bool opaqueBands) {
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) {
        return nullptr;
    }
    const double k = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
    const int scaledWidth = std::clamp(static_cast<int>(std::lround(w * k)), 1, width);
    const int scaledHeight = std::clamp(static_cast<int>(std::lround(h * k)), 1, height);
    const int x = (width - scaledWidth) / 2;
    const int y = (height - scaledHeight) / 2;

    auto canvas = std::make_shared<PixelBuffer>(width, height);
    if (opaqueBands) {
        canvas->fill(0, 0, 0, 255);
    } else {
        canvas->fill(0, 0, 0, 0);
    }
    const auto filter = k < 1 ? libyuv::kFilterBox : libyuv::kFilterBilinear;
    libyuv::ARGBScale(picture.data(), static_cast<int>(picture.stride()), w, h,
                      canvas->row(y) + static_cast<size_t>(x) * 4, static_cast<int>(canvas->stride()),
                      scaledWidth, scaledHeight, filter);
    return canvas;
}

} // namespace qv
