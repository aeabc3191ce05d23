#include "recorder_ui/OverlayPlatform.h"

#include "x11/OverlaySupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

namespace qv::overlay {

namespace {

class Filter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || handlers.empty()) {
            return false;
        }
        const auto& event = *static_cast<const xcb_generic_event_t*>(message);
        // Copy: a handler may unsubscribe (itself or others) while it runs.
        const auto current = handlers;
        for (const auto& [token, handler] : current) {
            if (handlers.count(token) && handler(event)) {
                return true;
            }
        }
        return false;
    }
    std::map<int, std::function<bool(const xcb_generic_event_t&)>> handlers;
    int next = 1;
    bool installed = false;
};

Filter& filter() {
    static Filter f;
    return f;
}

QNativeInterface::QX11Application* x11() {
    auto* app = qGuiApp;
    return app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

} // namespace

xcb_connection_t* connection() {
    auto* native = x11();
    return native ? native->connection() : nullptr;
}

xcb_window_t rootWindow() {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return 0;
    }
    // One X screen spans every monitor; its root is the first.
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.data ? it.data->root : 0;
}

xcb_window_t nativeWindow(QWindow* window) {
    return window ? static_cast<xcb_window_t>(window->winId()) : 0;
}

bool compositingAvailable() {
    if (qEnvironmentVariable("QUORVANE_OVERLAY_FORM") == QLatin1String("plain")) {
        return false;
    }
    return compositingManagerRunning();
}

int subscribe(std::function<bool(const xcb_generic_event_t&)> handler) {
    Filter& f = filter();
    if (!f.installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(&f);
        f.installed = true;
    }
    const int token = f.next++;
    f.handlers.emplace(token, std::move(handler));
    return token;
}

void unsubscribe(int token) {
    filter().handlers.erase(token);
}

QScreen* screenAt(QPoint point) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->geometry().contains(point)) {
            return s;
        }
    }
    return QGuiApplication::primaryScreen();
}

} // namespace qv::overlay
