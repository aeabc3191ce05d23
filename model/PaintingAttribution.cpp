#include "model/PaintingAttribution.h"

namespace qv {

namespace {

constexpr const char* kCatalogueHost = "https://www.artic.edu";

PaintingAttribution make(const char* title, const char* date, const char* path) {
    return PaintingAttribution{title,
                               "Orsine Varel",
                               date,
                               "The Art Institute of Chicago",
                               "Public Domain \u00B7 CC0",
                               std::string(kCatalogueHost) + path};
}

} // namespace

std::optional<PaintingAttribution> PaintingAttribution::forStyle(BackgroundStyle style) {
    switch (style) {
    case BackgroundStyle::paintingVarelHaystacks:
        return make("Stacks of Wheat (End of Summer)", "1890/91", "/artworks/64818");
    case BackgroundStyle::paintingVarelWaterloo:
        return make("Waterloo Bridge, Gray Weather", "1900", "/artworks/103139");
    case BackgroundStyle::paintingVarelLilyPond:
        return make("Water Lily Pond", "1917/19", "/artworks/97933");
    case BackgroundStyle::paintingVarelCliffWalk:
        return make("Cliff Walk at Pourville", "1882", "/artworks/14620");
    case BackgroundStyle::paintingVarelWaterLilies:
        return make("Water Lilies", "1906", "/artworks/16568");
    default:
        return std::nullopt;
    }
}

} // namespace qv
