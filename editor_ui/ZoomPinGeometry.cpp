#include "editor_ui/ZoomPinGeometry.h"

#include <algorithm>

namespace qv {

namespace {

double placeOnAxis(double origin, double length, double fraction, double inset) {
    const double lo = origin + inset;
    const double hi = origin + length - inset;
    if (hi >= lo) {
        return std::min(hi, std::max(lo, origin + fraction * length));
    }
    return (lo + hi) / 2;
}

double clampUnit(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

} // namespace

std::optional<Rect> zoomPinContentRect(Size renderSize, const Rect& screenRect, Size viewSize) {
    const double rw = renderSize.width;
    const double rh = renderSize.height;
    if (!(rw > 0) || !(rh > 0) || !(viewSize.width > 0) || !(viewSize.height > 0)) {
        return std::nullopt;
    }
    const double f = std::min(viewSize.width / rw, viewSize.height / rh);
    const double x0 = (viewSize.width - rw * f) / 2;
    const double y0 = (viewSize.height - rh * f) / 2;
    return Rect(x0 + screenRect.minX() * f, y0 + screenRect.minY() * f, screenRect.width() * f,
                screenRect.height() * f);
}

Point zoomPinPosition(const Rect& content, Point target, double inset) {
    return Point{placeOnAxis(content.minX(), content.width(), target.x, inset),
                 placeOnAxis(content.minY(), content.height(), 1 - target.y, inset)};
}

Point zoomTargetForDrag(const Rect& content, Point location) {
    const double fx = content.width() > 0 ? (location.x - content.minX()) / content.width() : 0;
    const double fy = content.height() > 0 ? (location.y - content.minY()) / content.height() : 0;
    return Point{clampUnit(fx), 1 - clampUnit(fy)};
}

} // namespace qv
