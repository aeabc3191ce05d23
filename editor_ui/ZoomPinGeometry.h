#pragma once

#include "model/Geometry.h"

#include <optional>

namespace qv {

// Where the zoom pin goes over the preview, and which target a drag of it sets. Pure functions; view
// coordinates have their origin at the top-left of the preview and y down, targets have x from the
// content's left (0) to its right (1) and y from its bottom (0) to its top (1).

// The recorded screen's rectangle in the view: `screenRect` (where the frame state draws the screen, in
// its render size `renderSize`) after the whole render is fitted into `viewSize` and centred, as the
// preview draws it. None when either size is empty.
std::optional<Rect> zoomPinContentRect(Size renderSize, const Rect& screenRect, Size viewSize);

// The pin's centre for `target`, kept `inset` inside `content` on each axis (the centre of the content
// on an axis narrower than twice the inset).
Point zoomPinPosition(const Rect& content, Point target, double inset);

// The target for a pointer at `location`: its place in `content`, clamped to the content's edges, with y
// turned upwards.
Point zoomTargetForDrag(const Rect& content, Point location);

} // namespace qv
