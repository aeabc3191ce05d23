#pragma once

#include "model/Geometry.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The X11 side of the pickers' and effects' overlay windows. The toolkit draws the windows; what it cannot
// express (input-only windows, input shapes, restacking through the window manager, passive key grabs on
// the root window, a picture of the screen) is done here on the caller's connection, on the thread that
// owns it. Failed requests are checked and dropped: an overlay that cannot be shaped or raised still works.

// Whether a compositing manager runs for the X screen of `xDisplayName` (empty: $DISPLAY): the owner of the
// selection _NET_WM_CM_S<screen>. Without one, translucent windows show black where they are transparent.
// False when the display cannot be opened.
bool compositingManagerRunning(const std::string& xDisplayName = "");

// Makes `window` let every pointer event through to the windows below it (an empty input shape).
void setInputShapeEmpty(xcb_connection_t* connection, xcb_window_t window);

// Makes `window` and every window between it and the root (the frames a window manager reparented it
// into) let every pointer event through. A frame covers its client, so it takes the clicks that the
// client's empty input shape lets through unless it is emptied too: window managers copy a client's
// bounding shape to the frame, but not an empty input shape. Call it again once the window has been
// reparented (a ReparentNotify), since the manager frames a window only after it asked to be mapped.
void setInputShapeEmptyWithFrames(xcb_connection_t* connection, xcb_window_t window);

// Cuts `window` down to the union of `rects` (window-local pixels): outside them nothing is drawn and no
// input is taken. An empty list makes the window invisible.
void setBoundingShape(xcb_connection_t* connection, xcb_window_t window, const std::vector<Rect>& rects);

// Puts our own override-redirect `window` on top of every other window.
void raiseOwnWindow(xcb_connection_t* connection, xcb_window_t window);

// Asks the window manager to raise the client window `window` (_NET_RESTACK_WINDOW when the manager
// supports it, which raises without moving the focus; else _NET_ACTIVE_WINDOW). False when no EWMH
// manager runs, so nothing was asked.
bool raiseClientWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

// A full-size, invisible window that takes the pointer (motion, presses and releases) over `frame` in
// root coordinates, above every managed window. Events arrive on the connection's event queue for
// `window()`. Destroyed with the object; not copyable.
class InputOnlyWindow {
public:
    InputOnlyWindow(xcb_connection_t* connection, xcb_window_t root, const Rect& frame);
    ~InputOnlyWindow();
    InputOnlyWindow(const InputOnlyWindow&) = delete;
    InputOnlyWindow& operator=(const InputOnlyWindow&) = delete;

    xcb_window_t window() const { return m_window; }
    void raise() const { raiseOwnWindow(m_connection, m_window); }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
};

// A passive grab of one key (with any combination of Caps Lock and Num Lock) on the root window: its
// presses reach this client whichever window has the keyboard focus. `grabbed()` is false when the key has
// no key code or another client holds the same grab. Released with the object.
class RootKeyGrab {
public:
    // `keysym` e.g. 0xff1b (Escape); `modifiers` a core modifier mask (Shift 1, Control 4, Mod4 = Super 64).
    RootKeyGrab(xcb_connection_t* connection, xcb_window_t root, uint32_t keysym, uint16_t modifiers = 0);
    ~RootKeyGrab();
    RootKeyGrab(const RootKeyGrab&) = delete;
    RootKeyGrab& operator=(const RootKeyGrab&) = delete;

    bool grabbed() const { return m_keycode != 0; }
    // Whether `event` (an XCB_KEY_PRESS) is a press of the grabbed key with the grabbed modifiers.
    bool matches(const xcb_key_press_event_t& event) const;

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    uint8_t m_keycode = 0;
    uint16_t m_modifiers;
    std::vector<uint16_t> m_grabbedMasks;
};

// A picture of `frame` (root coordinates) of the screen as it is now: 32-bit BGRA rows of `width` * 4
// bytes, alpha 255. None when the server refuses (the frame is outside the screen, an unusual visual).
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};
std::optional<ScreenPicture> grabScreenPicture(xcb_connection_t* connection, xcb_window_t root,
                                               const Rect& frame);

} // namespace qv
