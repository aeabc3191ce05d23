#include "export/ThumbnailGenerator.h"

#include "export/PictureFit.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace qv {

ThumbnailGenerator::ThumbnailGenerator(std::optional<SceneEvaluator> evaluator, double duration)
    : m_evaluator(std::move(evaluator))
    , m_totalDuration(duration > 0 ? duration : 0) {
    const std::array<double, 5> fractions{0.15, 0.3, 0.5, 0.7, 0.85};
    for (size_t i = 0; i < fractions.size(); ++i) {
        m_targets[i] = fractions[i] * m_totalDuration;
    }
}

double ThumbnailGenerator::score(const ThumbnailMetrics& metrics) {
    return 0.6 * metrics.lumaVariance + 0.3 * metrics.colourfulness - 0.1 * std::fabs(metrics.meanLuma - 0.5);
}

PixelBufferRef ThumbnailGenerator::letterboxedImage(const PixelBuffer& frame) {
    return fitPicture(frame, kWidth, kHeight, false);
}

std::optional<ThumbnailGenerator::Placement> ThumbnailGenerator::place(double editedTime) const {
    if (!std::isfinite(editedTime) || !(m_totalDuration > 0)) {
        return std::nullopt;
    }
    Placement p;
    double nearest = std::fabs(editedTime - m_targets[0]);
    for (int i = 1; i < static_cast<int>(m_targets.size()); ++i) {
        const double distance = std::fabs(editedTime - m_targets[static_cast<size_t>(i)]);
        if (distance < nearest) { // strict: of two equally near targets the lower index wins
            nearest = distance;
            p.targetIndex = i;
        }
    }
    p.moving = m_evaluator ? !m_evaluator->isSceneStable(editedTime) : false;
    p.near = nearest <= kTargetWindow;
    p.distanceToMid = std::fabs(editedTime - m_totalDuration / 2);
    return p;
}

bool ThumbnailGenerator::wants(const Placement& placement) const {
    std::lock_guard lock(m_lock);
    if (!m_fallback) {
        return true;
    }
    const bool closer = placement.distanceToMid < m_fallback->distanceToMid;
    return closer || placement.near;
}

bool ThumbnailGenerator::wantsFrame(double editedTime) const {
    const auto placement = place(editedTime);
    return placement && wants(*placement);
}

void ThumbnailGenerator::consider(const PixelBuffer& frame, double editedTime) {
    const auto placement = place(editedTime);
    if (!placement || !wants(*placement)) {
        return;
    }
    // The picture work runs outside the lock, so offers from other threads are not held up by it.
    auto image = letterboxedImage(frame);
    if (!image) {
        return;
    }
    const ThumbnailMetrics metrics = thumbnailMetrics(*image);
    storeAt(*placement, editedTime, std::move(image), metrics);
}

void ThumbnailGenerator::store(double editedTime, PixelBufferRef letterboxed,
                               const ThumbnailMetrics& metrics) {
    const auto placement = place(editedTime);
    if (!placement || !letterboxed) {
        return;
    }
    storeAt(*placement, editedTime, std::move(letterboxed), metrics);
}

void ThumbnailGenerator::storeAt(const Placement& placement, double editedTime, PixelBufferRef letterboxed,
                                 const ThumbnailMetrics& metrics) {
    std::lock_guard lock(m_lock);
    if (!m_fallback || placement.distanceToMid < m_fallback->distanceToMid) {
        m_fallback = Fallback{editedTime, letterboxed, placement.distanceToMid};
    }
    const double m = metrics.meanLuma;
    if (!placement.near || placement.moving || !(m > 0.06 && m < 0.95)) {
        return;
    }
    const double value = score(metrics);
    const auto kept = m_candidates.find(placement.targetIndex);
    if (kept != m_candidates.end() && !(kept->second.score < value)) {
        return; // equal scores keep the frame offered first
    }
    m_candidates[placement.targetIndex] =
        Candidate{placement.targetIndex, editedTime, std::move(letterboxed), value};
}

std::optional<ThumbnailResult> ThumbnailGenerator::finish(double quality) {
    PixelBufferRef chosen;
    {
        std::lock_guard lock(m_lock);
        const Candidate* best = nullptr;
        for (const auto& [index, candidate] : m_candidates) {
            if (!best || candidate.score > best->score) {
                best = &candidate;
            }
        }
        if (best) {
            chosen = best->letterboxed;
        } else if (m_fallback) {
            chosen = m_fallback->letterboxed;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    auto bytes = jpegData(*chosen, quality);
    if (!bytes) {
        return std::nullopt;
    }
    return ThumbnailResult{std::move(*bytes), chosen->width(), chosen->height()};
}

ThumbnailMetrics thumbnailMetrics(const PixelBuffer& image) {
    if (image.width() <= 0 || image.height() <= 0) {
        return {};
    }
    double sumL = 0, sumL2 = 0;
    double sumRg = 0, sumRg2 = 0, sumYb = 0, sumYb2 = 0;
    size_t n = 0;
    for (int y = 0; y < image.height(); y += 8) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); x += 8) {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            const double b = p[0] / 255.0;
            const double g = p[1] / 255.0;
            const double r = p[2] / 255.0;
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            const double rg = std::fabs(r - g);
            const double yb = std::fabs((r + g) / 2 - b);
            sumL += luma;
            sumL2 += luma * luma;
            sumRg += rg;
            sumRg2 += rg * rg;
            sumYb += yb;
            sumYb2 += yb * yb;
            ++n;
        }
    }
    if (n == 0) {
        return {};
    }
    const double count = static_cast<double>(n);
    ThumbnailMetrics metrics;
    metrics.meanLuma = sumL / count;
    metrics.lumaVariance = std::max(0.0, sumL2 / count - metrics.meanLuma * metrics.meanLuma);
    const double muRg = sumRg / count;
    const double muYb = sumYb / count;
    const double sigmaRg = std::sqrt(std::max(0.0, sumRg2 / count - muRg * muRg));
    const double sigmaYb = std::sqrt(std::max(0.0, sumYb2 / count - muYb * muYb));
    metrics.colourfulness = sigmaRg + sigmaYb + 0.3 * (muRg + muYb);
    return metrics;
}

std::optional<std::vector<uint8_t>> jpegData(const PixelBuffer& image, double quality) {
    if (image.width() <= 0 || image.height() <= 0 || !std::isfinite(quality)) {
        return std::nullopt;
    }
    tjhandle handle = tjInitCompress();
    if (!handle) {
        return std::nullopt;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    const int rc = tjCompress2(handle, image.data(), image.width(), static_cast<int>(image.stride()),
                               image.height(), TJPF_BGRA, &jpeg, &size, TJSAMP_420, q, 0);
    std::optional<std::vector<uint8_t>> result;
    if (rc == 0 && jpeg && size > 0) {
        result.emplace(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

} // namespace qv
