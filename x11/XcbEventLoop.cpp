#include "x11/XcbEventLoop.h"

#include "platform/PlatformError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qv {

XcbEventLoop::~XcbEventLoop() {
    stop();
}

void XcbEventLoop::connect(const std::string& displayName) {
    if (m_connection != nullptr) {
        return;
    }
    xcb_window_t root = 0;
    xcb_connection_t* connection = xcb::connect(displayName, root);
    m_connection = connection;
    m_root = root;
    m_connectionLost = false;
}

void XcbEventLoop::run(std::string threadName, Handler handler,
                       std::function<void(xcb_connection_t*)> onStart) {
    if (m_connection == nullptr) {
        throw PlatformError("The X event loop has no connection.");
    }
    if (m_thread.joinable()) {
        return;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        throw PlatformError(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
    }
    m_threadName = std::move(threadName);
    m_handler = std::move(handler);
    m_onStart = std::move(onStart);
    xcb_flush(m_connection);
    m_thread = std::thread([this] { loop(); });
}

void XcbEventLoop::loop() {
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    const int xfd = xcb_get_file_descriptor(m_connection);
    if (m_onStart) {
        try {
            m_onStart(m_connection);
        } catch (...) {
            // As for the handler: dropped.
        }
    }
    for (;;) {
        // Drain what xcb already read before sleeping: poll only sees what is still in the socket.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            try {
                m_handler(m_connection, *event);
            } catch (...) {
                // Nobody on this thread can receive it; the event is dropped.
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            m_connectionLost = true;
            return;
        }
        xcb_flush(m_connection);
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_connectionLost = true;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return; // stop() asked
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
            m_connectionLost = true;
            return;
        }
    }
}

void XcbEventLoop::stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The descriptor is non-blocking and its counter far from full: the write cannot fail here.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_handler = nullptr;
    m_onStart = nullptr;
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_root = 0;
    }
}

namespace xcb {

xcb_connection_t* connect(const std::string& displayName, xcb_window_t& root) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        const char* shown = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
        throw PlatformError(std::string("Cannot connect to the X display \"") + (shown ? shown : "") + "\".");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0 || screens.data == nullptr) {
        xcb_disconnect(connection);
        throw PlatformError("The X display has no screen.");
    }
    root = screens.data->root;
    return connection;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) {
        return {};
    }
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), &error));
    std::free(error);
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), &error));
    std::free(error);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) {
        return false;
    }
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        &error));
    std::free(error);
    return reply && reply->type != XCB_ATOM_NONE;
}

} // namespace xcb

} // namespace qv
