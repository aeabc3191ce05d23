#pragma once

#include "model/Geometry.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qv {

// Waits, blocking, until client window `window` no longer shows inside `area` (root coordinates): the
// top-level window that holds it on the screen (its window manager frame, or itself) is unmapped or
// lies wholly outside `area`. Checks every few milliseconds for at most `limit`; returns whether it
// happened. A window that does not exist (any more) counts as gone.
//
// A toolkit hides and moves windows asynchronously, and the window manager unmaps or moves its frame
// later still: a screen grab taken right after asking may still show the window. Any thread; opens its
// own connection to `displayName` (empty: $DISPLAY); throws PlatformError when no X server answers.
bool waitUntilWindowLeavesArea(uint32_t window, const Rect& area, std::chrono::milliseconds limit,
                               const std::string& displayName = {});

} // namespace qv
