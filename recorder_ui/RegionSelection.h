#pragma once

#include "model/Geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// What the region selector does with the pointer and keys, without a window: the selection's states, the
// geometry of its handles, label and Record button, and the stored last region.
//
// View coordinates: the screen's size at origin (0, 0), origin at the screen's LOWER-left corner, y
// upwards ("top" is the larger y). Region coordinates: origin at the screen's upper-left corner, y
// downwards; submitted and stored regions use them. The window converts between the toolkit's top-left
// pixels and view coordinates at its edge.
class RegionSelection {
public:
    enum class Handle : uint8_t { topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };
    static constexpr std::array<Handle, 8> allHandles{Handle::topLeft, Handle::top,        Handle::topRight,
                                                      Handle::left,    Handle::right,      Handle::bottomLeft,
                                                      Handle::bottom,  Handle::bottomRight};
    enum class Cursor : uint8_t { crosshair, resizeUpDown, resizeLeftRight, pointingHand, openHand };

    struct Drawing {
        Point start;
    };
    struct Selected {
        Rect rect;
    };
    struct Moving {
        Point start;
        Rect original;
    };
    struct Resizing {
        Handle handle;
        Point anchor;
        Rect original;
    };
    enum class Kind : uint8_t { empty, drawing, selected, moving, resizing };

    static constexpr double handleSize = 12;
    static constexpr double handleHitPadding = 6;
    static constexpr double minimumSelectionSide = 64;
    static constexpr double labelMargin = 12;
    static constexpr Size recordButtonSize{148, 40};
    static constexpr double recordButtonEdgeSpacing = 16;

    // What an event asks of the window.
    struct Outcome {
        bool redraw = false;
        bool rebuildCursors = false;
        std::optional<Rect> submit; // the region (region coordinates) to deliver
        bool cancel = false;
        bool passKeyOn = false; // a key the selector does not handle
    };

    // `screenSize` is the covered screen's size; `initialSelection` (view coordinates) starts `selected`.
    explicit RegionSelection(Size screenSize, std::optional<Rect> initialSelection = std::nullopt);

    Outcome mouseDown(Point p);
    Outcome mouseDragged(Point p);
    Outcome mouseUp();
    Outcome mouseMoved(Point p);
    // Keys by the toolkit-independent meaning: Return/keypad Enter, Escape, anything else.
    enum class Key : uint8_t { returnKey, escape, other };
    Outcome keyDown(Key key);

    Kind kind() const { return m_kind; }
    const Rect& draftRect() const { return m_draftRect; }
    std::optional<Rect> selectedRect() const;
    std::optional<Handle> hoveredHandle() const { return m_hoveredHandle; }
    bool recordButtonHovered() const { return m_recordButtonHovered; }
    Size screenSize() const { return m_bounds.size; }

    // The rectangle drawn (clear, outlined): draftRect while drawing, moving or resizing; the selection
    // when selected; none when empty or when it has no area.
    std::optional<Rect> shownRect() const;
    // The selection that gets cursor areas: see `cursorAreas`.
    std::optional<Rect> activeSelectionRect() const;
    // Whether handles, the size label's avoidance and the Record button are drawn.
    bool showsControls() const;

    // Geometry (view coordinates).
    Rect recordButtonRect(const Rect& selection) const;
    static Point handlePoint(Handle h, const Rect& s);
    static std::optional<Handle> hitTest(Point p, const Rect& selection);
    static Rect interior(const Rect& s);
    // The size label's box for a label of `labelSize` (text plus padding) beside `selection`, avoiding the
    // button frame when given.
    Rect sizeLabelRect(const Rect& selection, Size labelSize, std::optional<Rect> avoiding) const;
    // "1280 × 720": each side rounded half away from zero.
    static std::string sizeLabelText(const Rect& selection);
    // Cursor areas in the order they are added (later areas win where they overlap).
    std::vector<std::pair<Rect, Cursor>> cursorAreas() const;
    static Cursor cursorFor(Handle h);

    // Conversions between the two coordinate systems of a screen of height `screenHeight`.
    static Rect regionFromView(const Rect& view, double screenHeight);
    static Rect viewFromRegion(const Rect& region, double screenHeight);

    // The stored last region as a starting selection (view coordinates), or none: the value must be a
    // list of exactly four numbers [x, y, width, height] with a positive width and height whose rectangle
    // lies wholly on the screen. A side shorter than the smallest selection grows to it (about the
    // region's middle, kept on the screen), so what starts selected can be recorded. `numbers` holds the
    // list's elements, none for an element that is not a number; `isList` false when the stored value is not
    // a list at all.
    static std::optional<Rect> loadLastRegion(bool isList, const std::vector<std::optional<double>>& numbers,
                                              Size screen);
    // The stored form of a region: [minX, minY, width, height].
    static std::array<double, 4> storedForm(const Rect& region);

private:
    void setEmpty();
    bool isLargeEnough(const Rect& r) const;

    Rect m_bounds;
    Kind m_kind = Kind::empty;
    Drawing m_drawing{};
    Selected m_selected{};
    Moving m_moving{};
    Resizing m_resizing{};
    Rect m_draftRect{};
    std::optional<Handle> m_hoveredHandle;
    bool m_recordButtonHovered = false;
};

} // namespace qv
