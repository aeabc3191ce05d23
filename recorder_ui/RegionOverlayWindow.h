#pragma once

#include "model/Geometry.h"

#include <QRasterWindow>

#include <memory>

class QScreen;

namespace qv {

// Draws the overlay of a region recording: everything outside the region dimmed, the region outlined.
// The outline lies just outside the region, so no part of it is recorded. `region` is in pixels from the
// window's top-left corner.
class RegionOverlayView : public QRasterWindow {
    Q_OBJECT
public:
    RegionOverlayView(QScreen* screen, const Rect& region, bool composited);

    const Rect& region() const { return m_region; }
    bool composited() const { return m_composited; }

    // The strips of the outline (window pixels): 1 pixel wide, just outside the region.
    static std::vector<Rect> outlineStrips(const Rect& region);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rect m_region;
    bool m_composited;
};

// The region overlay on screen while a region is recorded: click-through and kept above normal windows
// (below the floating recorder window, which is raised after it). With a compositing manager the
// surroundings are dimmed; without one only the outline shows, as thin click-through strips. Built and
// shown by the constructor; `dismiss()` takes it off the screen. GUI thread only.
class RegionOverlayWindow {
public:
    // `region` in pixels from the top-left corner of `screen`.
    RegionOverlayWindow(QScreen* screen, const Rect& region);
    ~RegionOverlayWindow();
    void dismiss();

    RegionOverlayView* window() const { return m_window.get(); }

private:
    std::unique_ptr<RegionOverlayView> m_window;
    int m_reparented = 0; // the subscription that makes the window manager's frame click-through
};

} // namespace qv
