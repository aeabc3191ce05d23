#pragma once

#include "recorder_ui/WindowSelectionTarget.h"
#include "x11/ShareableContent.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class InputOnlyWindow;
class RootKeyGrab;
class WindowSelectionOverlayView;
class WindowSelectionRingWindow;
class WindowSelectionStartButtonWindow;

// The hover-to-pick window chooser. Follows the pointer over the capturable windows it is given (the
// sources' list, asked for again at the display's refresh rate), highlights the top-most one under it and
// shows a start button centred on it. A click raises the clicked window (through the window manager) and the
// choice goes on; "Record" ends it with the highlighted window's number, "Cancel" and Escape (whichever
// window has the keyboard focus) with none.
//
// The pointer is taken by an input-only window over the whole desktop. With a compositing manager each
// monitor gets a translucent highlight overlay; without one a shaped ring follows the target.
//
// Usage: build it, call present(), keep it until `onComplete` ran (exactly once, GUI thread); the owner
// cancels with finish(std::nullopt). GUI thread only.
class WindowSelectionOverlayController : public QObject {
    Q_OBJECT
public:
    // Asks for the current capturable windows, in the window manager's stacking order from the bottom to
    // the top, and answers through `reply` (at once or later, on the GUI thread). Answers that arrive after
    // completion are ignored.
    using RefreshWindows = std::function<void(std::function<void(std::vector<ShareableWindow>)> reply)>;
    using OnTargetChange = std::function<void(std::optional<ShareableWindow>)>;
    using OnComplete = std::function<void(std::optional<uint32_t> windowID)>;

    WindowSelectionOverlayController(RefreshWindows refreshWindows, OnTargetChange onTargetChange,
                                     OnComplete onComplete, QObject* parent = nullptr);
    ~WindowSelectionOverlayController() override;

    void present();
    void finish(std::optional<uint32_t> windowID);

    bool isCompleted() const { return m_isCompleted; }
    bool composited() const { return m_composited; }
    const WindowSelectionTarget& target() const { return m_target; }
    WindowSelectionStartButtonWindow* startButtonWindow() const { return m_startButton.get(); }
    const std::vector<std::unique_ptr<WindowSelectionOverlayView>>& overlayWindows() const {
        return m_overlays;
    }
    WindowSelectionRingWindow* ringWindow() const { return m_ring.get(); }

    // Pointer events in root pixels (called by the input window; public for tests).
    void handleMouseMoved(Point p);
    void handleMouseDown(Point p);

private:
    void refreshSelection();
    void updateHighlight(const ShareableWindow* window); // none: over the desktop
    void renderHighlight(std::optional<Rect> frame, std::optional<std::string> title,
                         WindowSelectionAnimation animation);
    void hitAndUpdate(Point p, std::optional<ShareableWindow>* hitWindow = nullptr);
    bool handleEvent(const xcb_generic_event_t& event);
    void raiseOwnWindows();
    std::vector<Rect> monitorFrames() const;

    RefreshWindows m_refreshWindows;
    OnTargetChange m_onTargetChange;
    OnComplete m_onComplete;
    bool m_composited = false;
    Rect m_desktopFrame;
    std::vector<std::unique_ptr<WindowSelectionOverlayView>> m_overlays;
    std::unique_ptr<WindowSelectionRingWindow> m_ring;
    std::unique_ptr<WindowSelectionStartButtonWindow> m_startButton;
    std::unique_ptr<InputOnlyWindow> m_input;
    std::unique_ptr<RootKeyGrab> m_escape;
    int m_eventToken = 0;
    std::vector<ShareableWindow> m_windows; // the last answer of m_refreshWindows, bottom to top
    QTimer m_selectionRefreshTimer;
    bool m_isRefreshing = false;
    bool m_isCompleted = false;
    bool m_presented = false;
    WindowSelectionTarget m_target;
    std::optional<Point> m_lastMouseLocation;
};

} // namespace qv
