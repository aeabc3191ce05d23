#include "recorder_ui/WindowSelectionOverlayController.h"

#include "recorder_ui/OverlayPlatform.h"
#include "recorder_ui/WindowSelectionSurfaces.h"
#include "x11/OverlaySupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace qv {

namespace {

Rect toRect(const QRect& r) {
    return Rect(r.x(), r.y(), r.width(), r.height());
}

constexpr uint32_t escapeKeysym = 0xff1b;

} // namespace

WindowSelectionOverlayController::WindowSelectionOverlayController(RefreshWindows refreshWindows,
                                                                   OnTargetChange onTargetChange,
                                                                   OnComplete onComplete, QObject* parent)
    : QObject(parent)
    , m_refreshWindows(std::move(refreshWindows))
    , m_onTargetChange(std::move(onTargetChange))
    , m_onComplete(std::move(onComplete)) {
    m_composited = overlay::compositingAvailable();
    QRect desktop;
    for (QScreen* s : QGuiApplication::screens()) {
        desktop = desktop.united(s->geometry());
    }
    m_desktopFrame = toRect(desktop);
    if (m_composited) {
        for (QScreen* s : QGuiApplication::screens()) {
            m_overlays.push_back(std::make_unique<WindowSelectionOverlayView>(s));
        }
    } else {
        m_ring = std::make_unique<WindowSelectionRingWindow>();
    }
    QPointer<WindowSelectionOverlayController> self(this);
    m_startButton = std::make_unique<WindowSelectionStartButtonWindow>(
        m_composited,
        [self] {
            if (self) {
                self->finish(self->m_target.currentWindowID());
            }
        },
        [self] {
            if (self) {
                self->finish(std::nullopt);
            }
        });
    // The windows' places are read again once per refresh of the display (one read at a time: a slow
    // answer skips ticks rather than piling them up), so the highlight and the start button stay on a
    // window that is being moved instead of trailing it.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double refreshRate = primary && primary->refreshRate() > 1 ? primary->refreshRate() : 60.0;
    m_selectionRefreshTimer.setTimerType(Qt::PreciseTimer);
    m_selectionRefreshTimer.setInterval(std::max(1, static_cast<int>(1000.0 / refreshRate)));
    connect(&m_selectionRefreshTimer, &QTimer::timeout, this,
            &WindowSelectionOverlayController::refreshSelection);
}

WindowSelectionOverlayController::~WindowSelectionOverlayController() {
    if (m_eventToken != 0) {
        overlay::unsubscribe(m_eventToken);
    }
}

std::vector<Rect> WindowSelectionOverlayController::monitorFrames() const {
    std::vector<Rect> frames;
    for (QScreen* s : QGuiApplication::screens()) {
        frames.push_back(toRect(s->geometry()));
    }
    return frames;
}

void WindowSelectionOverlayController::present() {
    if (m_presented || m_isCompleted) {
        return;
    }
    m_presented = true;
    for (auto& o : m_overlays) {
        o->create();
        if (xcb_connection_t* c = overlay::connection()) {
            setInputShapeEmpty(c, overlay::nativeWindow(o.get()));
        }
        o->show();
    }
    if (xcb_connection_t* c = overlay::connection()) {
        const xcb_window_t root = overlay::rootWindow();
        m_input = std::make_unique<InputOnlyWindow>(c, root, m_desktopFrame);
        m_escape = std::make_unique<RootKeyGrab>(c, root, escapeKeysym);
        QPointer<WindowSelectionOverlayController> self(this);
        m_eventToken = overlay::subscribe(
            [self](const xcb_generic_event_t& e) { return self ? self->handleEvent(e) : false; });
    }
    m_selectionRefreshTimer.start();
    const QPoint cursor = QCursor::pos();
    m_lastMouseLocation = Point{double(cursor.x()), double(cursor.y())};
    QTimer::singleShot(0, this, &WindowSelectionOverlayController::refreshSelection);
}

bool WindowSelectionOverlayController::handleEvent(const xcb_generic_event_t& event) {
    if (m_isCompleted) {
        return false;
    }
    const uint8_t type = event.response_type & 0x7f;
    if (type == XCB_KEY_PRESS && m_escape) {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (key.event == overlay::rootWindow() && m_escape->matches(key)) {
            finish(std::nullopt);
            return true;
        }
        return false;
    }
    if (!m_input) {
        return false;
    }
    if (type == XCB_MOTION_NOTIFY) {
        const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
        if (m.event == m_input->window()) {
            handleMouseMoved({double(m.root_x), double(m.root_y)});
            return true;
        }
    } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (b.event == m_input->window()) {
            // Only the primary button picks; the others are swallowed.
            if (type == XCB_BUTTON_PRESS && b.detail == 1) {
                handleMouseDown({double(b.root_x), double(b.root_y)});
            }
            return true;
        }
    }
    return false;
}

void WindowSelectionOverlayController::hitAndUpdate(Point p, std::optional<ShareableWindow>* hitWindow) {
    const ShareableWindow* h = windowAt(m_windows, p);
    if (hitWindow != nullptr && h != nullptr) {
        *hitWindow = *h;
    }
    updateHighlight(h);
}

void WindowSelectionOverlayController::handleMouseMoved(Point p) {
    if (m_isCompleted) {
        return;
    }
    m_lastMouseLocation = p;
    hitAndUpdate(p);
}

void WindowSelectionOverlayController::handleMouseDown(Point p) {
    if (m_isCompleted) {
        return;
    }
    m_lastMouseLocation = p;
    std::optional<ShareableWindow> clicked;
    hitAndUpdate(p, &clicked);
    if (!clicked) {
        return;
    }
    if (xcb_connection_t* c = overlay::connection()) {
        raiseClientWindow(c, overlay::rootWindow(), clicked->windowID);
    }
    QPointer<WindowSelectionOverlayController> self(this);
    QTimer::singleShot(50, this, [self] {
        if (self) {
            self->raiseOwnWindows();
            self->refreshSelection();
        }
    });
}

void WindowSelectionOverlayController::raiseOwnWindows() {
    // The manager may stack a raised window above our override-redirect windows: put ours back on top,
    // the start button above the input window.
    xcb_connection_t* c = overlay::connection();
    if (c == nullptr || m_isCompleted) {
        return;
    }
    for (auto& o : m_overlays) {
        raiseOwnWindow(c, overlay::nativeWindow(o.get()));
    }
    if (m_ring && m_ring->isVisible()) {
        raiseOwnWindow(c, overlay::nativeWindow(m_ring.get()));
    }
    if (m_input) {
        m_input->raise();
    }
    if (m_startButton->isVisible()) {
        raiseOwnWindow(c, overlay::nativeWindow(m_startButton.get()));
    }
}

void WindowSelectionOverlayController::updateHighlight(const ShareableWindow* window) {
    const auto u = window ? m_target.update(window->windowID, window->frame,
                                            windowSelectionAppTitle(window->applicationName))
                          : m_target.update(std::nullopt, std::nullopt, std::nullopt);
    if (u.windowChanged && m_onTargetChange) {
        m_onTargetChange(window ? std::optional(*window) : std::nullopt);
    }
    if (u.render) {
        renderHighlight(u.frame, u.title, u.animation);
    }
}

void WindowSelectionOverlayController::renderHighlight(std::optional<Rect> frame,
                                                       std::optional<std::string> title,
                                                       WindowSelectionAnimation animation) {
    const auto screens = QGuiApplication::screens();
    for (size_t i = 0; i < m_overlays.size(); ++i) {
        std::optional<Rect> piece;
        if (frame && i < size_t(screens.size())) {
            auto cut = frame->intersection(toRect(screens[int(i)]->geometry()));
            if (cut && cut->width() > 0 && cut->height() > 0) {
                piece = cut;
            }
        }
        m_overlays[i]->setHighlight(piece, animation);
    }
    if (m_ring) {
        m_ring->setTarget(frame);
    }
    m_startButton->update(frame, title, monitorFrames(), animation);
    raiseOwnWindows();
}

void WindowSelectionOverlayController::refreshSelection() {
    if (m_isCompleted || m_isRefreshing) {
        return;
    }
    m_isRefreshing = true;
    QPointer<WindowSelectionOverlayController> self(this);
    m_refreshWindows([self](std::vector<ShareableWindow> windows) {
        if (!self) {
            return;
        }
        self->m_isRefreshing = false;
        if (self->m_isCompleted) {
            return;
        }
        self->m_windows = std::move(windows);
        if (!self->m_lastMouseLocation) {
            const QPoint cursor = QCursor::pos();
            self->m_lastMouseLocation = Point{double(cursor.x()), double(cursor.y())};
        }
        self->hitAndUpdate(*self->m_lastMouseLocation);
    });
}

void WindowSelectionOverlayController::finish(std::optional<uint32_t> windowID) {
    if (m_isCompleted) {
        return;
    }
    m_isCompleted = true;
    m_selectionRefreshTimer.stop();
    m_escape.reset();
    if (m_eventToken != 0) {
        overlay::unsubscribe(m_eventToken);
        m_eventToken = 0;
    }
    m_input.reset();
    for (auto& o : m_overlays) {
        o->hide();
    }
    if (m_ring) {
        m_ring->hide();
    }
    m_startButton->QRasterWindow::hide();
    if (m_onComplete) {
        OnComplete done = std::move(m_onComplete);
        m_onComplete = nullptr;
        done(windowID);
    }
}

} // namespace qv
