// The overlays' X11 side against the harness's X server: the input-only window that takes the pointer
// while the window chooser shows.

#include "x11/OverlaySupport.h"
#include "x11/XcbEventLoop.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace qv {
namespace {

// The desktop tells whose window covers the screen from its _NET_WM_PID and WM_CLIENT_MACHINE (window
// lists, xkill, `xdotool search --pid`), as for any other top-level window of ours.
TEST(InputOnlyWindowOnTheDesktop, CoversItsFrameAndNamesThisProcessAndHost) {
    xcb_window_t root = 0;
    xcb_connection_t* c = xcb::connect("", root);
    ASSERT_NE(c, nullptr);
    {
        const InputOnlyWindow input(c, root, Rect(10, 20, 300, 200));

        const xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, input.window()), nullptr));
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
        EXPECT_TRUE(attributes->override_redirect);
        const xcb::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, input.window()), nullptr));
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->x, 10);
        EXPECT_EQ(geometry->y, 20);
        EXPECT_EQ(geometry->width, 300);
        EXPECT_EQ(geometry->height, 200);

        EXPECT_EQ(xcb::cardinalProperty(c, input.window(), xcb::internAtom(c, "_NET_WM_PID")),
                  std::optional(static_cast<uint32_t>(getpid())));
        char host[256] = {};
        ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
        const xcb::Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(
            c, xcb_get_property(c, 0, input.window(), XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 256),
            nullptr));
        ASSERT_TRUE(machine);
        EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(machine.get())),
                              static_cast<size_t>(xcb_get_property_value_length(machine.get()))),
                  std::string(host));
    }
    xcb_disconnect(c);
}

} // namespace
} // namespace qv
