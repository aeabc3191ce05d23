#pragma once

#include "model/Geometry.h"
#include "x11/ShareableContent.h"

#include <QPoint>
#include <QPointer>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace qv {

/// Where our windows are: the main window that the program handed to the application's delegate (shown,
/// hidden, brought to the front, kept above others while recording), and our windows taken off the area a
/// recording records and brought back after it. The delegate owns the one placement and lends it to
/// AppState, whose start and stop call it; tests of the state alone give one of their own. GUI thread
/// only.
class RecordingWindowPlacement {
public:
    RecordingWindowPlacement() = default;
    RecordingWindowPlacement(const RecordingWindowPlacement&) = delete;
    RecordingWindowPlacement& operator=(const RecordingWindowPlacement&) = delete;

    /// The main window (none forgets it); the delegate sets it when it adopts the window.
    void setMainWindow(QWindow* window) { m_mainWindow = window; }
    QWindow* mainWindow() const { return m_mainWindow; }

    /// Whether the main window is on screen: shown and not minimised. False without a main window.
    bool isMainWindowVisible() const;
    /// Makes the main window key and brings it to the front (restoring it when minimised or hidden).
    void showMainWindow();
    /// Raises and activates the main window when it is visible; a hidden one stays hidden.
    void bringMainWindowToFront();
    /// Takes the main window off the screen without closing it.
    void hideMainWindow();
    /// Puts the main window above other windows (the window manager's keep-above state) or back to the
    /// normal level, in place; floating a visible window also brings it to the front.
    void setMainWindowFloating(bool floating);

    /// Takes our ordinary windows off `area` (root coordinates) before a recording of it, and returns once
    /// the window manager shows none of them there (or after a second and a half each). The main window
    /// moves to the middle of a monitor of `displays` that the area does not touch and that it fits on;
    /// without one it is hidden when `mainWindowMayHide` (something else can stop the recording), else it
    /// stays, in the picture. Other windows are hidden. Forgets what an earlier call took away.
    QCoro::Task<void> moveOurWindowsOutOf(Rect area, std::vector<ShareableDisplay> displays,
                                          bool mainWindowMayHide);
    /// Puts back what moveOurWindowsOutOf() took away, each where it was; harmless when nothing was.
    void bringBackOurWindows();

private:
    QPointer<QWindow> m_mainWindow;
    // Our windows taken off the recorded area for the recording, and the main window's place before it
    // moved to another monitor; brought back after the stop.
    std::vector<std::pair<QPointer<QWindow>, QPoint>> m_windowsHiddenForRecording;
    std::optional<QPoint> m_mainWindowPositionBeforeRecording;
};

} // namespace qv
