#pragma once

#include <optional>
#include <string>

#include "model/BackgroundStyle.h"

namespace qv {

// Credits of a painting preset, shown by the editor's painting information.
struct PaintingAttribution {
    std::string title;
    std::string artist;
    std::string date;
    std::string source;
    std::string license;
    std::string url; // the artwork's page in the collection's online catalogue

    bool operator==(const PaintingAttribution&) const = default;

    // The attribution of a painting preset; none for every other style.
    static std::optional<PaintingAttribution> forStyle(BackgroundStyle style);
};

} // namespace qv
