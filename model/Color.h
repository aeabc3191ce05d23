#pragma once

namespace qv {

// An sRGB colour with components from 0 to 1 (not premultiplied). Preset colours are tabled as 8-bit
// components; fromBytes keeps them exactly as component / 255.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static constexpr Color fromBytes(int red, int green, int blue) {
        return Color{red / 255.0, green / 255.0, blue / 255.0, 1.0};
    }
    static constexpr Color opaque(double red, double green, double blue) {
        return Color{red, green, blue, 1.0};
    }
    static constexpr Color transparent() { return Color{0, 0, 0, 0}; }

    bool operator==(const Color&) const = default;
};

} // namespace qv
