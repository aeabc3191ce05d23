#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace qv {

// An X connection of its own and one thread that waits for its events. Watchers of global input and of
// the cursor use one each, so that a slow consumer or a busy toolkit connection never holds them up and
// their requests (a pointer query after every event) never interleave with anyone else's.
//
// The thread polls the connection's socket together with an eventfd; `stop` writes the eventfd, joins
// the thread and closes the connection, so stopping never waits for the next X event. The handler runs
// on the loop's thread, one event at a time; exceptions thrown by it are caught and dropped. When the X
// server goes away the thread ends by itself (`isConnectionLost` turns true).
//
// Calling thread: `connect`, `run` and `stop` from one owner thread at a time, never from the handler.
class XcbEventLoop {
public:
    // Called for every event with the loop's connection; `event` is only valid during the call.
    using Handler = std::function<void(xcb_connection_t* connection, const xcb_generic_event_t& event)>;

    XcbEventLoop() = default;
    ~XcbEventLoop(); // stops
    XcbEventLoop(const XcbEventLoop&) = delete;
    XcbEventLoop& operator=(const XcbEventLoop&) = delete;

    // Opens the connection to `displayName` (empty: $DISPLAY). Throws PlatformError when no X server
    // answers. Connecting again after `stop` opens a new connection.
    void connect(const std::string& displayName = {});
    bool isConnected() const { return m_connection != nullptr; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t rootWindow() const { return m_root; }

    // Starts the thread (named `threadName`, at most 15 characters) that first calls `onStart` (when
    // given) and then hands events to `handler`. Requires a connection; the caller must not use the
    // connection from other threads afterwards, except for `stop`.
    void run(std::string threadName, Handler handler, std::function<void(xcb_connection_t*)> onStart = {});

    // Wakes and joins the thread, then closes the connection. Harmless when not running or connected.
    void stop();

    bool isRunning() const { return m_thread.joinable(); }
    bool isConnectionLost() const { return m_connectionLost.load(); }

private:
    void loop();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_wakeFd = -1;
    std::string m_threadName;
    Handler m_handler;
    std::function<void(xcb_connection_t*)> m_onStart;
    std::atomic<bool> m_connectionLost{false};
    std::thread m_thread;
};

// Small checked helpers over an xcb connection, shared by the X11 watchers. Errors never reach Xlib's
// process-ending handler: every request that can fail is checked and turned into a result.
namespace xcb {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply or error, freed with free().
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Opens a connection to `displayName` (empty: $DISPLAY) and finds its default screen's root window.
// Throws PlatformError when no X server answers. The caller disconnects.
xcb_connection_t* connect(const std::string& displayName, xcb_window_t& root);

// The atom for `name`, or 0 when it cannot be interned.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);
// The name of `atom`, or empty.
std::string atomName(xcb_connection_t* connection, xcb_atom_t atom);
// The first 32-bit value of a CARDINAL property, or none (missing property, wrong type, window gone).
std::optional<uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property);
// Whether `window` has `property` at all (any type); false when the window is gone.
bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

} // namespace xcb

} // namespace qv
