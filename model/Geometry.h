#pragma once

#include "model/Json.h"

#include <optional>

namespace qv {

// Plain 2-D geometry in 64-bit floats with the origin at the top-left corner and y growing downwards
// (unless a caller documents otherwise). JSON forms: a point is [x, y], a size [width, height], a
// rectangle [[x, y], [width, height]]; decoding requires exactly that shape and finite numbers.

struct Point {
    double x = 0;
    double y = 0;

    Json toJson() const;
    static Point fromJson(const Json& value);

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    Json toJson() const;
    static Size fromJson(const Json& value);

    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle as stored: `origin` and `size` may describe it from any corner (a negative size extends
// left/up). The accessors below work on the standardized rectangle (non-negative size), so width() is
// never negative while size.width keeps the stored value.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}
        , size{width, height} {}
    constexpr Rect(Point o, Size s)
        : origin(o)
        , size(s) {}

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;
    double height() const;

    // The same rectangle with a non-negative size.
    Rect standardized() const;
    // True when the width or the height is zero.
    bool isEmpty() const;
    // The common part of two rectangles; none when they do not meet. Rectangles that only touch give an
    // empty (zero-width or zero-height) rectangle.
    std::optional<Rect> intersection(const Rect& other) const;
    // Whether `p` lies inside; the minimum edges count as inside, the maximum edges do not.
    bool contains(Point p) const;
    // Moved inwards by dx on the left and right and dy on top and bottom (negative values grow it); none
    // when the width or the height would become negative.
    std::optional<Rect> insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;

    Json toJson() const;
    static Rect fromJson(const Json& value);

    // Equal when the standardized rectangles are equal (a rectangle drawn from its opposite corner equals
    // the same area drawn from the origin).
    friend bool operator==(const Rect& a, const Rect& b);
};

} // namespace qv
