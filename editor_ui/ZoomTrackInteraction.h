#pragma once

#include "app/MenuModel.h"
#include "editor_ui/TimelineLayout.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace qv {

// The zoom track's mouse handling: it receives every pointer event over the 30 pt zoom row and turns
// them into the row's callbacks: select a region on press, move it or resize one of its ends by
// dragging (one undo step per drag), edit it on a double click, add a region on a double click of empty
// track, seek to a region's start on a plain click, the resize cursor near region edges, and the context
// menu. It changes nothing itself.
//
// The host replaces the width, the length, the regions and the callbacks on every layout pass
// (`update`); a drag in progress keeps going with the new values. The context menu is a list of rows;
// the row chosen comes back through `perform`, which calls the callbacks the track holds then.
// GUI thread only.
class ZoomTrackInteraction {
public:
    struct Callbacks {
        std::function<void(double time)> onAddZoom;
        std::function<void(std::optional<Uuid> id)> onSelectRegion;
        std::function<void(const Uuid& id)> onDeleteRegion;
        // Each step of a move: the time delta of this step, and whether the drag still asks for its undo
        // step. Returns whether this step recorded it (a step that a neighbour blocks records none).
        std::function<bool(const Uuid& id, double delta, bool pushUndo)> onMoveRegion;
        // Each step of a resize: the new start or the new end. Returns as onMoveRegion.
        std::function<bool(const Uuid& id, std::optional<double> start, std::optional<double> end,
                           bool pushUndo)>
            onResizeRegion;
        std::function<void()> onRemoveAll;
        std::function<void(const Uuid& id)> onEditRegion;
        std::function<void(double time)> onSeekToRegion;
    };

    static constexpr double kEdgeZone = 4;      // pt either side of a region's edge
    static constexpr double kDragThreshold = 3; // pt before a press becomes a drag

    struct PendingMove {
        Uuid id;
    };
    struct PendingResizeLeft {
        Uuid id;
        double originalStart = 0;
    };
    struct PendingResizeRight {
        Uuid id;
        double originalEnd = 0;
    };
    struct ActiveMove {
        Uuid id;
    };
    struct ActiveResizeLeft {
        Uuid id;
        double originalStart = 0;
    };
    struct ActiveResizeRight {
        Uuid id;
        double originalEnd = 0;
    };
    using DragMode = std::variant<std::monostate, PendingMove, PendingResizeLeft, PendingResizeRight,
                                  ActiveMove, ActiveResizeLeft, ActiveResizeRight>;

    enum class Cursor { arrow, resizeLeftRight };
    enum class EdgeZone { start, end, body };

    void update(double trackWidth, double totalDuration, std::vector<ZoomRegion> regions,
                Callbacks callbacks);

    // The first region whose span holds x.
    const ZoomRegion* regionAt(double x) const;
    EdgeZone edgeZone(const ZoomRegion& region, double x) const;

    // The pointer over the track (no button held): the cursor to show.
    Cursor mouseMoved(double x) const;
    // A left press with the count of this click series; with Control held it asks for the context menu
    // instead (returned; none otherwise).
    std::optional<std::vector<MenuRow>> mouseDown(double x, int clickCount, bool control);
    void mouseDragged(double x);
    // Returns the cursor to show after the release (always the arrow).
    Cursor mouseUp();
    // The context menu for a right press (or a Control press) at x.
    std::vector<MenuRow> contextMenu(double x);
    // Does what a chosen row of the context menu says, with the current callbacks; false for a row that
    // is not the zoom track's (or an argument it cannot read).
    bool perform(MenuAction action, const QString& argument);

    const DragMode& dragMode() const { return m_dragMode; }
    double dragStartX() const { return m_dragStartX; }
    bool didPushUndoForCurrentDrag() const { return m_didPushUndoForCurrentDrag; }
    const std::vector<ZoomRegion>& regions() const { return m_regions; }

private:
    TimelineScale scale() const { return {m_trackWidth, m_totalDuration}; }
    TimelineSpan span(const ZoomRegion& region) const;
    double timeAt(double x) const;
    std::optional<ZoomRegion> regionWithID(const Uuid& id) const;

    double m_trackWidth = 0;
    double m_totalDuration = 0;
    std::vector<ZoomRegion> m_regions;
    Callbacks m_callbacks;
    DragMode m_dragMode;
    double m_dragStartX = 0;
    bool m_didPushUndoForCurrentDrag = false;
};

} // namespace qv
