#pragma once

#include "recorder_ui/WindowSelectionTarget.h"
#include "x11/ShareableContent.h"
#include "x11/WindowList.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class InputOnlyWindow;
class RootKeyGrab;
class WindowSelectionOverlayView;
class WindowSelectionRingWindow;
class WindowSelectionStartButtonWindow;

// The hover-to-pick window chooser. Follows the pointer over the on-screen windows, highlights the
// front-most capturable window under it and shows a start button centred on it. A click raises the
// clicked window (through the window manager) and the choice goes on; "Record" ends it with the highlighted
// window's number, "Cancel" and Escape (whichever window has the keyboard focus) with none.
//
// The pointer is taken by an input-only window over the whole desktop. With a compositing manager each
// monitor gets a translucent highlight overlay; without one a shaped ring follows the target.
//
// Usage: build it, call present(), keep it until `onComplete` ran (exactly once, GUI thread); the owner
// cancels with finish(std::nullopt). GUI thread only.
class WindowSelectionOverlayController : public QObject {
    Q_OBJECT
public:
    // Asks for the current capturable windows and answers through `reply` (at once or later, on the GUI
    // thread). Answers that arrive after completion are ignored.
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

    // The capturable windows of this desktop as the test tool and a stand-alone chooser use them: every
    // stacked window except those of process `excludedPID`.
    static std::vector<ShareableWindow> onScreenWindows(std::optional<int32_t> excludedPID);

    // Pointer events in root pixels (called by the input window; public for tests).
    void handleMouseMoved(Point p);
    void handleMouseDown(Point p);

private:
    void refreshSelection();
    void refreshGeometry();
    void updateHighlight(std::optional<uint32_t> windowID, std::optional<Rect> frame);
    void renderHighlight(std::optional<Rect> frame, std::optional<std::string> title,
                         WindowSelectionAnimation animation);
    std::vector<StackedWindow> orderedWindows() const;
    const StackedWindow* hit(const std::vector<StackedWindow>& windows, Point p) const;
    void hitAndUpdate(Point p, std::optional<StackedWindow>* hitWindow = nullptr);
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
    std::map<uint32_t, ShareableWindow> m_availableWindowsByID;
    std::map<uint32_t, std::string> m_applicationNames;
    QTimer m_selectionRefreshTimer;
    QTimer m_geometryRefreshTimer;
    bool m_isRefreshing = false;
    bool m_isCompleted = false;
    bool m_presented = false;
    WindowSelectionTarget m_target;
    std::optional<Point> m_lastMouseLocation;
};

} // namespace qv
