#pragma once

#include <QAbstractNativeEventFilter>
#include <QRect>

#include <xcb/xcb.h>

#include <functional>
#include <map>

class QWindow;
class QScreen;

namespace qv {

// What the overlays need of the toolkit's X connection: the connection itself (so our X requests and the
// toolkit's windows share one stream), the root window, native window numbers, whether a compositing
// manager runs, and the events that arrive for windows the toolkit does not know (our input-only window,
// root key grabs). GUI thread only.
namespace overlay {

// The toolkit's xcb connection; null when the application does not run on X11.
xcb_connection_t* connection();
xcb_window_t rootWindow();
xcb_window_t nativeWindow(QWindow* window);
// Checked each time an overlay opens: the compositing manager may have started or stopped meanwhile.
// QUORVANE_OVERLAY_FORM=plain forces the form for displays without one.
bool compositingAvailable();

// Calls `handler` for each X event on the toolkit's connection before the toolkit sees it; a handler that
// returns true consumes the event. Returns a token for `unsubscribe`.
int subscribe(std::function<bool(const xcb_generic_event_t&)> handler);
void unsubscribe(int token);

// The screen whose geometry holds `point` (root pixels), else the primary screen.
QScreen* screenAt(QPoint point);

} // namespace overlay

} // namespace qv
