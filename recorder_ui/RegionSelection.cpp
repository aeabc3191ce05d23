#include "recorder_ui/RegionSelection.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Rect fromEdges(double l, double b, double r, double t) {
    return Rect(l, b, r - l, t - b);
}

bool inside(const Rect& r, Point p) {
    return r.width() > 0 && r.height() > 0 && r.contains(p);
}

} // namespace

RegionSelection::RegionSelection(Size screenSize, std::optional<Rect> initialSelection)
    : m_bounds(0, 0, screenSize.width, screenSize.height) {
    if (initialSelection) {
        m_kind = Kind::selected;
        m_selected = {initialSelection->standardized()};
    }
}

bool RegionSelection::isLargeEnough(const Rect& r) const {
    return r.width() >= minimumSelectionSide && r.height() >= minimumSelectionSide;
}

void RegionSelection::setEmpty() {
    m_kind = Kind::empty;
}

std::optional<Rect> RegionSelection::selectedRect() const {
    if (m_kind == Kind::selected) {
        return m_selected.rect;
    }
    return std::nullopt;
}

std::optional<Rect> RegionSelection::shownRect() const {
    std::optional<Rect> r;
    switch (m_kind) {
    case Kind::drawing:
    case Kind::moving:
    case Kind::resizing:
        r = m_draftRect;
        break;
    case Kind::selected:
        r = m_selected.rect;
        break;
    case Kind::empty:
        break;
    }
    if (r && (r->width() <= 0 || r->height() <= 0)) {
        return std::nullopt;
    }
    return r;
}

std::optional<Rect> RegionSelection::activeSelectionRect() const {
    switch (m_kind) {
    case Kind::drawing:
        return isLargeEnough(m_draftRect) ? std::optional<Rect>(m_draftRect) : std::nullopt;
    case Kind::selected:
        return m_selected.rect;
    case Kind::moving:
    case Kind::resizing:
        return m_draftRect;
    case Kind::empty:
        break;
    }
    return std::nullopt;
}

bool RegionSelection::showsControls() const {
    return m_kind == Kind::selected || m_kind == Kind::moving || m_kind == Kind::resizing;
}

Rect RegionSelection::recordButtonRect(const Rect& s) const {
    const double w = recordButtonSize.width;
    const double h = recordButtonSize.height;
    const double sp = recordButtonEdgeSpacing;
    if (s.width() >= w + 2 * sp && s.height() >= h + 2 * sp) {
        return Rect(s.midX() - w / 2, s.midY() - h / 2, w, h);
    }
    const double x = std::min(std::max(s.midX() - w / 2, sp), m_bounds.maxX() - sp - w);
    double y = 0;
    if (s.minY() - sp - h >= sp) {
        y = s.minY() - sp - h;
    } else if (s.maxY() + sp + h <= m_bounds.maxY() - sp) {
        y = s.maxY() + sp;
    } else {
        y = std::max(s.maxY() - sp - h, sp);
    }
    return Rect(x, y, w, h);
}

Point RegionSelection::handlePoint(Handle h, const Rect& s) {
    switch (h) {
    case Handle::topLeft:
        return {s.minX(), s.maxY()};
    case Handle::top:
        return {s.midX(), s.maxY()};
    case Handle::topRight:
        return {s.maxX(), s.maxY()};
    case Handle::left:
        return {s.minX(), s.midY()};
    case Handle::right:
        return {s.maxX(), s.midY()};
    case Handle::bottomLeft:
        return {s.minX(), s.minY()};
    case Handle::bottom:
        return {s.midX(), s.minY()};
    case Handle::bottomRight:
        return {s.maxX(), s.minY()};
    }
    return {};
}

RegionSelection::Cursor RegionSelection::cursorFor(Handle h) {
    switch (h) {
    case Handle::top:
    case Handle::bottom:
        return Cursor::resizeUpDown;
    case Handle::left:
    case Handle::right:
        return Cursor::resizeLeftRight;
    default:
        return Cursor::crosshair;
    }
}

std::optional<RegionSelection::Handle> RegionSelection::hitTest(Point p, const Rect& selection) {
    const double side = handleSize + 2 * handleHitPadding;
    for (Handle h : allHandles) {
        const Point c = handlePoint(h, selection);
        if (Rect(c.x - side / 2, c.y - side / 2, side, side).contains(p)) {
            return h;
        }
    }
    return std::nullopt;
}

Rect RegionSelection::interior(const Rect& s) {
    if (s.width() > 2 * labelMargin && s.height() > 2 * labelMargin) {
        return Rect(s.minX() + labelMargin, s.minY() + labelMargin, s.width() - 2 * labelMargin,
                    s.height() - 2 * labelMargin);
    }
    return Rect();
}

RegionSelection::Outcome RegionSelection::mouseDown(Point p) {
    Outcome out;
    if (m_kind == Kind::selected) {
        const Rect s = m_selected.rect;
        if (inside(recordButtonRect(s), p)) {
            if (isLargeEnough(s)) {
                out.submit = regionFromView(s, m_bounds.height());
            }
            return out;
        }
        if (auto h = hitTest(p, s)) {
            m_kind = Kind::resizing;
            m_resizing = {*h, p, s};
            m_draftRect = s;
            return out;
        }
        if (inside(interior(s), p)) {
            m_kind = Kind::moving;
            m_moving = {p, s};
            m_draftRect = s;
            return out;
        }
    }
    m_kind = Kind::drawing;
    m_drawing = {p};
    m_draftRect = Rect(p.x, p.y, 0, 0);
    out.redraw = true;
    return out;
}

RegionSelection::Outcome RegionSelection::mouseDragged(Point p) {
    Outcome out;
    const double W = m_bounds.width();
    const double H = m_bounds.height();
    switch (m_kind) {
    case Kind::drawing: {
        const Point s = m_drawing.start;
        const Rect band(std::min(p.x, s.x), std::min(p.y, s.y), std::abs(s.x - p.x), std::abs(s.y - p.y));
        const auto cut = band.intersection(m_bounds);
        m_draftRect = cut ? *cut : Rect();
        break;
    }
    case Kind::moving: {
        const Rect o = m_moving.original;
        double x = o.minX() + (p.x - m_moving.start.x);
        double y = o.minY() + (p.y - m_moving.start.y);
        x = std::max(std::min(x, W - o.width()), 0.0);
        y = std::max(std::min(y, H - o.height()), 0.0);
        m_draftRect = Rect(x, y, o.width(), o.height());
        break;
    }
    case Kind::resizing: {
        const Rect o = m_resizing.original;
        const Handle h = m_resizing.handle;
        const double dx = p.x - m_resizing.anchor.x;
        const double dy = p.y - m_resizing.anchor.y;
        const double m = minimumSelectionSide;
        const bool left = h == Handle::topLeft || h == Handle::left || h == Handle::bottomLeft;
        const bool right = h == Handle::topRight || h == Handle::right || h == Handle::bottomRight;
        const bool bottom = h == Handle::bottomLeft || h == Handle::bottom || h == Handle::bottomRight;
        const bool top = h == Handle::topLeft || h == Handle::top || h == Handle::topRight;
        const double l = left ? std::max(std::min(o.minX() + dx, o.maxX() - m), 0.0) : o.minX();
        const double r = right ? std::min(std::max(o.maxX() + dx, l + m), W) : o.maxX();
        const double b = bottom ? std::max(std::min(o.minY() + dy, o.maxY() - m), 0.0) : o.minY();
        const double t = top ? std::min(std::max(o.maxY() + dy, b + m), H) : o.maxY();
        m_draftRect = fromEdges(l, b, r, t);
        break;
    }
    case Kind::selected:
    case Kind::empty:
        return out;
    }
    out.redraw = true;
    return out;
}

RegionSelection::Outcome RegionSelection::mouseUp() {
    Outcome out;
    switch (m_kind) {
    case Kind::drawing:
        if (isLargeEnough(m_draftRect)) {
            m_kind = Kind::selected;
            m_selected = {m_draftRect};
        } else {
            setEmpty();
            m_draftRect = Rect();
        }
        break;
    case Kind::moving:
    case Kind::resizing:
        if (isLargeEnough(m_draftRect)) {
            m_kind = Kind::selected;
            m_selected = {m_draftRect};
        } else {
            setEmpty();
        }
        break;
    case Kind::selected:
    case Kind::empty:
        break;
    }
    out.redraw = true;
    out.rebuildCursors = true;
    return out;
}

RegionSelection::Outcome RegionSelection::mouseMoved(Point p) {
    Outcome out;
    if (m_kind == Kind::selected) {
        const Rect s = m_selected.rect;
        const auto handle = hitTest(p, s);
        if (handle != m_hoveredHandle) {
            m_hoveredHandle = handle;
            out.redraw = true;
            out.rebuildCursors = true;
        }
        const bool hovered = inside(recordButtonRect(s), p);
        if (hovered != m_recordButtonHovered) {
            m_recordButtonHovered = hovered;
            out.redraw = true;
        }
        return out;
    }
    if (m_hoveredHandle) {
        m_hoveredHandle.reset();
        out.redraw = true;
        out.rebuildCursors = true;
    }
    if (m_recordButtonHovered) {
        m_recordButtonHovered = false;
        out.redraw = true;
    }
    return out;
}

RegionSelection::Outcome RegionSelection::keyDown(Key key) {
    Outcome out;
    switch (key) {
    case Key::returnKey:
        if (m_kind == Kind::selected && isLargeEnough(m_selected.rect)) {
            out.submit = regionFromView(m_selected.rect, m_bounds.height());
        }
        break;
    case Key::escape:
        out.cancel = true;
        break;
    case Key::other:
        out.passKeyOn = true;
        break;
    }
    return out;
}

Rect RegionSelection::sizeLabelRect(const Rect& s, Size labelSize, std::optional<Rect> avoiding) const {
    const double w = labelSize.width;
    const double h = labelSize.height;
    const double gap = labelMargin;
    const Rect& B = m_bounds;
    if (s.width() >= w + 2 * gap && s.height() >= h + 2 * gap) {
        const double x = s.midX() - w / 2;
        double y = s.midY() - h / 2;
        if (avoiding) {
            const Rect& K = *avoiding;
            if (s.maxY() - K.maxY() >= gap + h) {
                y = K.maxY() + gap;
            } else if (K.minY() - s.minY() >= gap + h) {
                y = K.minY() - gap - h;
            }
        }
        return Rect(x, y, w, h);
    }
    double y = 0;
    if (B.maxY() - s.maxY() >= gap + h) {
        y = s.maxY() + gap;
    } else if (s.minY() >= gap + h) {
        y = s.minY() - gap - h;
    } else {
        y = std::max(s.maxY() - gap - h, gap);
    }
    double x = 0;
    if (s.minX() < B.maxX() - s.maxX()) {
        x = std::max(std::min(s.minX(), B.maxX() - w), 0.0);
    } else {
        x = std::min(std::max(s.maxX() - w, 0.0), B.maxX() - w);
    }
    return Rect(x, y, w, h);
}

std::string RegionSelection::sizeLabelText(const Rect& s) {
    // std::lround rounds halves away from zero.
    return std::to_string(std::lround(s.width())) + " \u00d7 " + std::to_string(std::lround(s.height()));
}

std::vector<std::pair<Rect, RegionSelection::Cursor>> RegionSelection::cursorAreas() const {
    std::vector<std::pair<Rect, Cursor>> areas{{m_bounds, Cursor::crosshair}};
    if (auto s = activeSelectionRect()) {
        areas.emplace_back(recordButtonRect(*s), Cursor::pointingHand);
        for (Handle h : allHandles) {
            const Point c = handlePoint(h, *s);
            areas.emplace_back(Rect(c.x - handleSize / 2, c.y - handleSize / 2, handleSize, handleSize),
                               cursorFor(h));
        }
        areas.emplace_back(interior(*s), Cursor::openHand);
    }
    return areas;
}

Rect RegionSelection::regionFromView(const Rect& v, double screenHeight) {
    return Rect(v.minX(), screenHeight - v.maxY(), v.width(), v.height());
}

Rect RegionSelection::viewFromRegion(const Rect& r, double screenHeight) {
    return Rect(r.minX(), screenHeight - r.maxY(), r.width(), r.height());
}

std::optional<Rect>
RegionSelection::loadLastRegion(bool isList, const std::vector<std::optional<double>>& numbers, Size screen) {
    if (!isList) {
        return std::nullopt;
    }
    for (const auto& n : numbers) {
        if (!n || !std::isfinite(*n)) {
            return std::nullopt;
        }
    }
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    const Rect r = Rect(*numbers[0], *numbers[1], *numbers[2], *numbers[3]).standardized();
    if (!(r.width() > 0 && r.height() > 0)) {
        return std::nullopt;
    }
    // A region that lies partly off the screen (past its right or bottom edge, or before its left or top
    // edge) cannot be recorded as it was: it is ignored.
    if (r.minX() < 0 || r.minY() < 0 || r.maxX() > screen.width || r.maxY() > screen.height) {
        return std::nullopt;
    }
    // The selection starts as selected, with its handles and Record button, so it must be one that can
    // be recorded: a smaller one (stored by an older version, or edited by hand) grows about its middle
    // to the smallest side, moved back inside the screen where it would leave it.
    if (screen.width < minimumSelectionSide || screen.height < minimumSelectionSide) {
        return std::nullopt;
    }
    const double width = std::max(r.width(), minimumSelectionSide);
    const double height = std::max(r.height(), minimumSelectionSide);
    const double x = std::clamp(r.midX() - width / 2, 0.0, screen.width - width);
    const double y = std::clamp(r.midY() - height / 2, 0.0, screen.height - height);
    return viewFromRegion(Rect(x, y, width, height), screen.height);
}

std::array<double, 4> RegionSelection::storedForm(const Rect& region) {
    return {region.minX(), region.minY(), region.width(), region.height()};
}

} // namespace qv
