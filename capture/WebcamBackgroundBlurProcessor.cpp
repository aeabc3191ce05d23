#include "capture/WebcamBackgroundBlurProcessor.h"

#include <exception>

namespace qv {

namespace {

// Softens the stretched mask's outline so the person does not end in a hard edge.
constexpr double kMatteSoftness = 2.0;

bool isUsable(const PersonMask& mask) {
    return mask.width > 0 && mask.height > 0 &&
           mask.pixels.size() == static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height);
}

} // namespace

WebcamBackgroundBlurProcessor::WebcamBackgroundBlurProcessor(double blurRadius,
                                                             std::unique_ptr<PersonSegmenter> segmenter)
    : m_blurRadius(blurRadius)
    , m_segmenter(std::move(segmenter)) {}

WebcamBackgroundBlurProcessor::~WebcamBackgroundBlurProcessor() = default;

bool WebcamBackgroundBlurProcessor::personMatte(const PixelBuffer& frame, MediaTime time, PersonMask& matte) {
    if (!m_segmenter) {
        return false;
    }
    std::optional<PersonMask> mask;
    try {
        mask = m_segmenter->personMask(frame, time);
    } catch (const std::exception&) {
        return false;
    }
    if (!mask || !isUsable(*mask)) {
        return false;
    }
    PixelFilters::scaleMask(*mask, frame.width(), frame.height(), matte);
    return true;
}

std::optional<PersonMask> WebcamBackgroundBlurProcessor::personMask(const PixelBuffer& frame,
                                                                    MediaTime time) {
    PersonMask matte;
    if (!personMatte(frame, time, matte)) {
        return std::nullopt;
    }
    return matte;
}

PixelBufferRef WebcamBackgroundBlurProcessor::process(const PixelBuffer& frame, MediaTime time,
                                                      PixelBufferPool* pool) {
    if (!pool || pool->width() != frame.width() || pool->height() != frame.height()) {
        return nullptr;
    }
    try {
        PixelBufferRef output = pool->acquire();
        if (!output) {
            return nullptr;
        }
        if (!personMatte(frame, time, m_matte)) {
            PixelFilters::copyPixels(frame, *output);
            return output;
        }
        // The blurred background goes into the output buffer first, then the sharp person is blended
        // over it in place: one pool buffer per frame.
        m_filters.gaussianBlur(frame, m_blurRadius, *output);
        PixelFilters::softenMask(m_matte, kMatteSoftness);
        PixelFilters::blendWithMask(frame, *output, m_matte, *output);
        return output;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace qv
