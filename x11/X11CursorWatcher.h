#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The picture of the cursor the X server shows, as XFixes reports it.
struct X11CursorImage {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    // The name the cursor was given by its creator ("left_ptr", "xterm" …); empty when it has none.
    std::string name;
    // The server's serial number of the cursor (changes with every new cursor object).
    std::uint32_t serial = 0;
    // width × height pixels, rows top to bottom: 32-bit ARGB with premultiplied alpha.
    std::vector<std::uint32_t> argb;

    // The pixels as straight (un-premultiplied) 8-bit RGBA, four bytes per pixel, for image files.
    std::vector<std::uint8_t> straightRgba() const;
};

// Reports the cursor picture whenever it changes: XFixes cursor-change notifications on the root window,
// each followed by a request for the current image, over a connection and a thread of its own. Nothing
// happens while the cursor stays the same.
//
// Threads: `start` and `stop` from the owner's thread; the handler runs on the watcher's thread, first
// with the cursor shown at start, then once per change, in order. Exceptions thrown by the handler are
// dropped; it must not call `stop`.
class X11CursorWatcher {
public:
    using Handler = std::function<void(const X11CursorImage&)>;

    X11CursorWatcher();
    ~X11CursorWatcher(); // stops
    X11CursorWatcher(const X11CursorWatcher&) = delete;
    X11CursorWatcher& operator=(const X11CursorWatcher&) = delete;

    // Connects and starts watching. Throws PlatformError when the display cannot be opened or has no
    // XFixes 2 (cursor names); nothing is left running then. Does nothing while already running.
    void start(Handler handler, const std::string& displayName = {});
    // Wakes and joins the thread and closes the connection. Idempotent.
    void stop();
    bool isRunning() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qv
