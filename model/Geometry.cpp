#include "model/Geometry.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// A JSON array of exactly two finite numbers.
std::pair<double, double> numberPair(const Json& value) {
    const Json& array = json::toArray(value);
    if (array.size() != 2) {
        throw JsonError("expected an array of two numbers, found " + std::to_string(array.size()) +
                        " elements");
    }
    double a = 0;
    double b = 0;
    try {
        a = json::toNumber(array[0]);
    } catch (const JsonError& error) {
        throw error.within("[0]");
    }
    try {
        b = json::toNumber(array[1]);
    } catch (const JsonError& error) {
        throw error.within("[1]");
    }
    return {a, b};
}

} // namespace

Json Point::toJson() const {
    return Json::array({json::number(x), json::number(y)});
}

Point Point::fromJson(const Json& value) {
    const auto [x, y] = numberPair(value);
    return {x, y};
}

Json Size::toJson() const {
    return Json::array({json::number(width), json::number(height)});
}

Size Size::fromJson(const Json& value) {
    const auto [w, h] = numberPair(value);
    return {w, h};
}

double Rect::minX() const {
    return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const {
    return std::max(origin.x, origin.x + size.width);
}
double Rect::midX() const {
    return origin.x + size.width / 2;
}
double Rect::minY() const {
    return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const {
    return std::max(origin.y, origin.y + size.height);
}
double Rect::midY() const {
    return origin.y + size.height / 2;
}
double Rect::width() const {
    return std::abs(size.width);
}
double Rect::height() const {
    return std::abs(size.height);
}

Rect Rect::standardized() const {
    return {minX(), minY(), width(), height()};
}

bool Rect::isEmpty() const {
    return size.width == 0 || size.height == 0;
}

std::optional<Rect> Rect::intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double x1 = std::min(maxX(), other.maxX());
    const double y0 = std::max(minY(), other.minY());
    const double y1 = std::min(maxY(), other.maxY());
    if (!(x1 >= x0) || !(y1 >= y0)) {
        return std::nullopt;
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool Rect::contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

std::optional<Rect> Rect::insetBy(double dx, double dy) const {
    const Rect s = standardized();
    const Rect inset{s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
    if (!(inset.size.width >= 0) || !(inset.size.height >= 0)) {
        return std::nullopt;
    }
    return inset;
}

Rect Rect::offsetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

Json Rect::toJson() const {
    return Json::array({origin.toJson(), size.toJson()});
}

Rect Rect::fromJson(const Json& value) {
    const Json& array = json::toArray(value);
    if (array.size() != 2) {
        throw JsonError("expected [[x, y], [width, height]], found " + std::to_string(array.size()) +
                        " elements");
    }
    Rect result;
    try {
        result.origin = Point::fromJson(array[0]);
    } catch (const JsonError& error) {
        throw error.within("[0]");
    }
    try {
        result.size = Size::fromJson(array[1]);
    } catch (const JsonError& error) {
        throw error.within("[1]");
    }
    return result;
}

bool operator==(const Rect& a, const Rect& b) {
    const Rect sa = a.standardized();
    const Rect sb = b.standardized();
    return sa.origin == sb.origin && sa.size == sb.size;
}

} // namespace qv
