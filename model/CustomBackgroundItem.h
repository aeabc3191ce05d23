#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "model/Color.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/Uuid.h"

namespace qv {

// One of the user's own backgrounds: an image file, a solid colour or a two-colour gradient. Colours
// are kept as the texts the user entered and read with customBackgroundColor() when drawn.
struct CustomBackgroundItem {
    struct Image {
        std::string path; // absolute path of an image file
        bool operator==(const Image&) const = default;
    };
    struct Solid {
        std::string hex;
        bool operator==(const Solid&) const = default;
    };
    struct Gradient {
        std::string hex0;
        std::string hex1;
        double angleDegrees = 0;
        bool operator==(const Gradient&) const = default;
    };
    // What the item draws; the alternatives are in case order (image, solid, gradient).
    using Kind = std::variant<Image, Solid, Gradient>;

    Uuid id;
    Kind kind;

    bool operator==(const CustomBackgroundItem&) const = default;

    // {"id": "<UUID>", "kind": {"image": {"path": …}}} (or "solid" with "hex", or "gradient" with
    // "hex0", "hex1", "angleDegrees"). Encoding throws JsonError for a non-finite angle.
    Json toJson() const;
    // Strict: "id" and "kind" are required; "kind" must hold exactly one of the three case keys (other
    // keys are ignored), else JsonError "Invalid number of keys found, expected one."; the case
    // object needs all of its fields.
    static CustomBackgroundItem fromJson(const Json& value);
};

// The opaque colour of a colour string: one leading "#" is dropped, the rest must be a whole unsigned
// 32-bit hexadecimal number (an optional leading "+", no white space, no "0x"); bits 16-23 are red,
// 8-15 green, 0-7 blue, the top byte is ignored. Anything else gives opaque black.
Color customBackgroundColor(std::string_view hex);

// The way a user gradient runs for its angle. The angle is measured with y growing upwards, as the
// rendered canvas defines it: 0° runs left to right, 90° bottom to top, 135° from the bottom-right
// corner to the top-left. The result is a unit vector with y growing downwards, as rows run on screen
// and in pixel buffers. The inspector's swatch and the rendered canvas both lay their gradient along it,
// which keeps what the user picks and what is recorded in the clip the same way round.
Point customGradientDirection(double angleDegrees);

} // namespace qv
