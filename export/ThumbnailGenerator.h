#pragma once

#include "model/ThumbnailResult.h"
#include "platform/PixelBuffer.h"
#include "scene/SceneEvaluator.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

// What the thumbnail choice measures of a picture: mean luma (0 … 1, Rec. 709 weights), the variance of
// the luma, and how colourful it is.
struct ThumbnailMetrics {
    double meanLuma = 0;
    double lumaVariance = 0;
    double colourfulness = 0;
};

// Picks a clip's thumbnail from the frames an export renders anyway, instead of decoding the file again
// afterwards. Each offered frame is judged against five target times spread over the clip (15, 30, 50,
// 70 and 85 % of its duration): a frame within 0.4 s of its nearest target, taken while the scene is
// steady and neither too dark nor too bright, competes for that target by a score of contrast and
// colour. When no frame qualifies, the frame nearest to the middle of the clip is used.
//
// One generator per export. `consider` may be called from several threads at once; the lock guards
// only the kept pictures and the comparisons, and the picture work (letterboxing to 640 × 360 and
// measuring) runs outside it. A frame that is neither near a target nor nearer to mid-clip than the
// kept fallback costs no picture work. `finish` is called once, after the last offer.
class ThumbnailGenerator {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;
    // How far from a target a frame may lie and still compete for it (inclusive).
    static constexpr double kTargetWindow = 0.4;

    // `evaluator` answers whether the scene is steady at a time (none: always steady); `duration` is the
    // edited clip's length in seconds (not positive: every offer is ignored).
    ThumbnailGenerator(std::optional<SceneEvaluator> evaluator, double duration);
    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    // Offers a rendered output frame (opaque BGRA, any size) at its edited time in seconds.
    void consider(const PixelBuffer& frame, double editedTime);

    // The two halves of `consider`, for callers that already hold the letterboxed picture (and for
    // tests). `wantsFrame` says whether a frame at that time could change the choice (false for a time
    // that is not finite, a clip without duration, and a frame that is neither near a target nor nearer
    // to mid-clip than the kept fallback). `store` keeps a letterboxed picture with its metrics where it
    // wins: as the fallback when it is strictly nearer to mid-clip, and as its target's candidate when it
    // is near the target, steady, of mean luma strictly between 0.06 and 0.95, and strictly better
    // scored than the kept one (equal scores keep the earlier frame).
    bool wantsFrame(double editedTime) const;
    void store(double editedTime, PixelBufferRef letterboxed, const ThumbnailMetrics& metrics);

    // The best candidate (the highest score; of equal scores the one of the lower target), else the
    // fallback, as a JPEG of `quality` (0 … 1); none when no frame was kept or encoding fails.
    std::optional<ThumbnailResult> finish(double quality);

    double totalDuration() const { return m_totalDuration; }
    const std::array<double, 5>& targets() const { return m_targets; }

    // 0.6 · variance + 0.3 · colourfulness − 0.1 · |mean − 0.5|.
    static double score(const ThumbnailMetrics& metrics);
    // The frame scaled to fit 640 × 360 and centred; the bands it does not cover are transparent black.
    // None for an empty frame.
    static PixelBufferRef letterboxedImage(const PixelBuffer& frame);

private:
    struct Placement {
        int targetIndex = 0;
        bool near = false;
        bool moving = false;
        double distanceToMid = 0;
    };
    struct Candidate {
        int targetIndex = 0;
        double editedTime = 0;
        PixelBufferRef letterboxed;
        double score = 0;
    };
    struct Fallback {
        double editedTime = 0;
        PixelBufferRef letterboxed;
        double distanceToMid = 0;
    };

    std::optional<Placement> place(double editedTime) const;
    bool wants(const Placement& placement) const;
    void storeAt(const Placement& placement, double editedTime, PixelBufferRef letterboxed,
                 const ThumbnailMetrics& metrics);

    std::optional<SceneEvaluator> m_evaluator;
    double m_totalDuration = 0;
    std::array<double, 5> m_targets{};
    mutable std::mutex m_lock;
    std::map<int, Candidate> m_candidates; // by target index
    std::optional<Fallback> m_fallback;
};

// Samples every 8th column of every 8th row, reading bytes 0, 1 and 2 of a pixel as blue, green and red:
// the mean luma m, the variance of the luma, and colourfulness σrg + σyb + 0.3 · (μrg + μyb) over
// rg = R − G and yb = (R + G) / 2 − B, where μ is the mean absolute value and σ the spread of the absolute
// values. (0, 0, 0) for an empty picture.
ThumbnailMetrics thumbnailMetrics(const PixelBuffer& image);

// The picture as a baseline JPEG (4:2:0) of `quality` 0 … 1 (libjpeg-turbo; alpha is ignored, so
// transparent black encodes as black). None when encoding fails.
std::optional<std::vector<uint8_t>> jpegData(const PixelBuffer& image, double quality);

} // namespace qv
