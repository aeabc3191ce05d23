// Another program that holds Super+Shift+R, as one that took the combination first would: it grabs the
// key on the root window of $DISPLAY, prints "holding" once the grab is in place, and keeps it until its
// standard input closes (or it is ended). Exits 1 when there is no display or the grab is refused.

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "hot-key-holder: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_r);
    if (codes == nullptr || codes[0] == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "hot-key-holder: no R key\n");
        return 1;
    }
    // Super is the fourth modifier in the usual keyboard maps (Xvfb's among them).
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(connection, 1, screen->root, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT, codes[0],
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::fprintf(stderr, "hot-key-holder: the grab was refused (error %d)\n", error->error_code);
        std::free(error);
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    xcb_disconnect(connection);
    return 0;
}
