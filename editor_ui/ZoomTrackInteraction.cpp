#include "editor_ui/ZoomTrackInteraction.h"

#include <algorithm>
#include <cmath>

namespace qv {

void ZoomTrackInteraction::update(double trackWidth, double totalDuration, std::vector<ZoomRegion> regions,
                                  Callbacks callbacks) {
    m_trackWidth = trackWidth;
    m_totalDuration = totalDuration;
    m_regions = std::move(regions);
    m_callbacks = std::move(callbacks);
}

TimelineSpan ZoomTrackInteraction::span(const ZoomRegion& region) const {
    if (!(m_totalDuration > 0)) {
        return {0, 0};
    }
    const TimelineScale s = scale();
    const double x0 = s.position(region.startTime);
    return {x0, s.position(region.endTime) - x0};
}

double ZoomTrackInteraction::timeAt(double x) const {
    if (!(m_trackWidth > 0)) {
        return 0;
    }
    return scale().time(x);
}

const ZoomRegion* ZoomTrackInteraction::regionAt(double x) const {
    for (const ZoomRegion& region : m_regions) {
        const TimelineSpan s = span(region);
        // Both ends belong to the region here, unlike a plain rectangle test.
        if (s.x <= x && x <= s.x + s.width) {
            return &region;
        }
    }
    return nullptr;
}

ZoomTrackInteraction::EdgeZone ZoomTrackInteraction::edgeZone(const ZoomRegion& region, double x) const {
    const TimelineSpan s = span(region);
    if (std::fabs(x - s.x) <= kEdgeZone) {
        return EdgeZone::start;
    }
    if (std::fabs(x - (s.x + s.width)) <= kEdgeZone) {
        return EdgeZone::end;
    }
    return EdgeZone::body;
}

std::optional<ZoomRegion> ZoomTrackInteraction::regionWithID(const Uuid& id) const {
    for (const ZoomRegion& region : m_regions) {
        if (region.id == id) {
            return region;
        }
    }
    return std::nullopt;
}

ZoomTrackInteraction::Cursor ZoomTrackInteraction::mouseMoved(double x) const {
    const ZoomRegion* region = regionAt(x);
    if (region != nullptr && edgeZone(*region, x) != EdgeZone::body) {
        return Cursor::resizeLeftRight;
    }
    return Cursor::arrow;
}

std::optional<std::vector<MenuRow>> ZoomTrackInteraction::mouseDown(double x, int clickCount, bool control) {
    if (control) {
        return contextMenu(x);
    }
    m_dragStartX = x;
    // A copy: the callbacks change the model, whose update replaces the region list.
    const ZoomRegion* under = regionAt(x);
    if (under != nullptr) {
        const ZoomRegion region = *under;
        const EdgeZone zone = edgeZone(region, x);
        if (clickCount > 1) {
            m_dragMode = std::monostate{};
        } else if (zone == EdgeZone::start) {
            m_dragMode = PendingResizeLeft{region.id, region.startTime};
        } else if (zone == EdgeZone::end) {
            m_dragMode = PendingResizeRight{region.id, region.endTime};
        } else {
            m_dragMode = PendingMove{region.id};
        }
        if (m_callbacks.onSelectRegion) {
            m_callbacks.onSelectRegion(region.id);
        }
        if (clickCount > 1 && m_callbacks.onEditRegion) {
            m_callbacks.onEditRegion(region.id);
        }
        return std::nullopt;
    }
    m_dragMode = std::monostate{};
    const double time = timeAt(x);
    if (m_callbacks.onSelectRegion) {
        m_callbacks.onSelectRegion(std::nullopt);
    }
    if (clickCount >= 2 && m_callbacks.onAddZoom) {
        m_callbacks.onAddZoom(time);
    }
    return std::nullopt;
}

void ZoomTrackInteraction::mouseDragged(double x) {
    if (!(m_totalDuration > 0) || !(m_trackWidth > 0)) {
        return;
    }
    const double dx = x - m_dragStartX;
    if (const auto* pending = std::get_if<PendingMove>(&m_dragMode)) {
        if (std::fabs(dx) < kDragThreshold) {
            return;
        }
        m_dragMode = ActiveMove{pending->id};
    } else if (const auto* left = std::get_if<PendingResizeLeft>(&m_dragMode)) {
        if (std::fabs(dx) < kDragThreshold) {
            return;
        }
        m_dragMode = ActiveResizeLeft{left->id, left->originalStart};
    } else if (const auto* right = std::get_if<PendingResizeRight>(&m_dragMode)) {
        if (std::fabs(dx) < kDragThreshold) {
            return;
        }
        m_dragMode = ActiveResizeRight{right->id, right->originalEnd};
    }

    // The flag is set only when the model says this step recorded the drag's undo step, so a first step
    // that changed nothing leaves the next step asking for it.
    const auto stepDone = [this](const auto& callback, auto&&... arguments) {
        const bool recorded = callback ? callback(arguments..., !m_didPushUndoForCurrentDrag) : true;
        m_didPushUndoForCurrentDrag = m_didPushUndoForCurrentDrag || recorded;
    };
    const double w = m_trackWidth;
    const double t = m_totalDuration;
    if (const auto* move = std::get_if<ActiveMove>(&m_dragMode)) {
        const Uuid id = move->id;
        const double delta = timeAt(x) - timeAt(m_dragStartX);
        m_dragStartX = x;
        stepDone(m_callbacks.onMoveRegion, id, delta);
    } else if (const auto* left = std::get_if<ActiveResizeLeft>(&m_dragMode)) {
        const Uuid id = left->id;
        const std::optional<double> start = left->originalStart + dx / w * t;
        stepDone(m_callbacks.onResizeRegion, id, start, std::optional<double>());
    } else if (const auto* right = std::get_if<ActiveResizeRight>(&m_dragMode)) {
        const Uuid id = right->id;
        const std::optional<double> end = right->originalEnd + dx / w * t;
        stepDone(m_callbacks.onResizeRegion, id, std::optional<double>(), end);
    }
}

ZoomTrackInteraction::Cursor ZoomTrackInteraction::mouseUp() {
    const DragMode mode = m_dragMode;
    m_dragMode = std::monostate{};
    m_didPushUndoForCurrentDrag = false;
    if (const auto* pending = std::get_if<PendingMove>(&mode)) {
        if (const auto region = regionWithID(pending->id); region && m_callbacks.onSeekToRegion) {
            m_callbacks.onSeekToRegion(region->startTime);
        }
    }
    return Cursor::arrow;
}

namespace {

MenuRow menuRow(const QString& title, MenuAction action, const QString& argument, const QString& symbol = {},
                const QString& description = {}) {
    MenuRow row;
    row.title = title;
    row.action = action;
    row.argument = argument;
    row.symbol = symbol;
    row.symbolDescription = description;
    return row;
}

} // namespace

std::vector<MenuRow> ZoomTrackInteraction::contextMenu(double x) {
    std::vector<MenuRow> rows;
    const ZoomRegion* under = regionAt(x);
    if (under != nullptr) {
        const QString id = QString::fromStdString(under->id.toString());
        if (m_callbacks.onSelectRegion) {
            m_callbacks.onSelectRegion(under->id);
        }
        rows.push_back(menuRow(QStringLiteral("Edit Zoom\u2026"), MenuAction::editZoom, id,
                               QStringLiteral("slider.horizontal.3"), QStringLiteral("Edit")));
        rows.push_back(MenuRow::separator());
        rows.push_back(menuRow(QStringLiteral("Delete Zoom"), MenuAction::deleteZoom, id,
                               QStringLiteral("trash"), QStringLiteral("Delete")));
        if (m_regions.size() >= 2) {
            rows.push_back(MenuRow::separator());
            rows.push_back(menuRow(QStringLiteral("Remove All Zooms"), MenuAction::removeAllZooms, {}));
        }
        return rows;
    }
    // The time travels as exact decimal text ("%.17g" reads back to the same double).
    rows.push_back(menuRow(QStringLiteral("Add Zoom Here"), MenuAction::addZoom,
                           QString::number(timeAt(x), 'g', 17), QStringLiteral("plus.magnifyingglass"),
                           QStringLiteral("Add Zoom")));
    if (!m_regions.empty()) {
        rows.push_back(MenuRow::separator());
        rows.push_back(menuRow(QStringLiteral("Remove All Zooms"), MenuAction::removeAllZooms, {}));
    }
    return rows;
}

bool ZoomTrackInteraction::perform(MenuAction action, const QString& argument) {
    const Callbacks& c = m_callbacks;
    switch (action) {
    case MenuAction::editZoom:
    case MenuAction::deleteZoom: {
        const auto id = Uuid::parse(argument.toStdString());
        if (!id) {
            return false;
        }
        const auto& call = action == MenuAction::editZoom ? c.onEditRegion : c.onDeleteRegion;
        if (call) {
            call(*id);
        }
        return true;
    }
    case MenuAction::removeAllZooms:
        if (c.onRemoveAll) {
            c.onRemoveAll();
        }
        return true;
    case MenuAction::addZoom: {
        bool read = false;
        const double time = argument.toDouble(&read);
        if (!read) {
            return false;
        }
        if (c.onAddZoom) {
            c.onAddZoom(time);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace qv
