#include "x11/ScreenCaptureSupport.h"

#include "platform/PlatformError.h"
#include "x11/ShareableContent.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace qv {

ScreenCaptureSupport ScreenCaptureSupport::probe(const std::string& xDisplayName) {
    ScreenCaptureSupport support;
    int screenNumber = 0;
    xcb_connection_t* conn =
        xcb_connect(xDisplayName.empty() ? nullptr : xDisplayName.c_str(), &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) {
            xcb_disconnect(conn);
        }
        const char* env = std::getenv("DISPLAY");
        const std::string name = xDisplayName.empty() ? std::string(env ? env : "") : xDisplayName;
        support.serverProblem = name.empty() ? "No X display is set (DISPLAY is empty)."
                                             : "The X display \"" + name + "\" doesn't answer.";
        return support;
    }
    support.serverAnswered = true;
    // The same extensions the capture stream asks for: shared-memory grabs, damage for unchanged
    // frames, and Composite for one window's own pixels.
    const std::pair<xcb_extension_t*, const char*> needed[] = {
        {&xcb_shm_id, "MIT-SHM"}, {&xcb_damage_id, "DAMAGE"}, {&xcb_composite_id, "Composite"}};
    for (const auto& [extension, name] : needed) {
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, extension);
        if (!data || !data->present) {
            support.missingExtensions.emplace_back(name);
        }
    }
    xcb_disconnect(conn);
    try {
        support.monitorCount = ShareableContent::current(xDisplayName).displays.size();
    } catch (const PlatformError& error) {
        // The server went away between the two connections.
        support.serverAnswered = false;
        support.serverProblem = error.what();
    }
    return support;
}

} // namespace qv
