#pragma once

#include "model/Geometry.h"

#include <string>

namespace qv {

// The picture the redrawn cursor uses.
struct CursorAssetDescriptor {
    enum class Kind { defaultArrow };

    std::string id;
    Size baseSize;         // the image's size in points
    double baseHeight = 0; // the cursor's height in points of the captured area
    Point hotspot;         // the click point as fractions of the image size, from the top-left corner
    Kind kind = Kind::defaultArrow;

    // The only descriptor the system builds: the 128-point built-in arrow, 75 points tall on the captured
    // area, hot spot at its tip (40.044 and 29.628 points from the left and top edges).
    static CursorAssetDescriptor defaultArrow() {
        return {"default-arrow", {128, 128}, 75, {0.31284375, 0.23146875}, Kind::defaultArrow};
    }

    friend bool operator==(const CursorAssetDescriptor&, const CursorAssetDescriptor&) = default;
};

// "defaultArrow"
inline const char* rawValue(CursorAssetDescriptor::Kind) {
    return "defaultArrow";
}

} // namespace qv
