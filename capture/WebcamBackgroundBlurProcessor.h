#pragma once

#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "vision/PersonSegmenter.h"
#include "vision/PixelFilters.h"

#include <memory>
#include <optional>

namespace qv {

// Blurs the background of camera frames behind the person in them: segments the person, stretches the
// mask over the frame and softens its outline (a 2-pixel Gaussian), blurs the whole frame with a Gaussian
// of `blurRadius`, and blends the sharp frame over the blurred one through the matte, into a buffer taken
// from the caller's pool.
//
// Outcomes: a frame with a person mask comes out blurred behind the person; a mask that is empty (nobody
// found) blurs the whole frame; when segmentation fails (no segmenter, an error) the frame is copied
// unblurred; when no pool buffer of the frame's size can be had the result is nothing and the caller
// keeps its frame. Nothing throws out of `process`.
//
// One processor serves one stream on one thread (the webcam recorder's frame queue): its segmenter may
// carry state from frame to frame, and its scratch space is reused.
class WebcamBackgroundBlurProcessor {
public:
    // `segmenter` may be null: every frame is then copied unblurred.
    WebcamBackgroundBlurProcessor(double blurRadius, std::unique_ptr<PersonSegmenter> segmenter);
    ~WebcamBackgroundBlurProcessor();

    double blurRadius() const { return m_blurRadius; }
    const PersonSegmenter* segmenter() const { return m_segmenter.get(); }

    // A new buffer from `pool` holding the processed frame, or null (no pool, no buffer, a pool of
    // another size). Without a pool the segmenter is not called.
    PixelBufferRef process(const PixelBuffer& frame, MediaTime time, PixelBufferPool* pool);

    // The person mask of `frame` stretched to cover exactly its width and height; nothing when
    // segmentation failed or gave a mask of no size.
    std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime time);

private:
    bool personMatte(const PixelBuffer& frame, MediaTime time, PersonMask& matte);

    double m_blurRadius;
    std::unique_ptr<PersonSegmenter> m_segmenter;
    PixelFilters m_filters;
    PersonMask m_matte;
};

} // namespace qv
