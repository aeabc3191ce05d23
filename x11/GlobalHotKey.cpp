#include "x11/GlobalHotKey.h"

#include <xcb/xcb_keysyms.h>

#include <array>
#include <cctype>

namespace qv {

namespace {

constexpr uint32_t kNumLock = 0xff7f;
constexpr uint32_t kScrollLock = 0xff14;
constexpr uint32_t kSuperL = 0xffeb;
constexpr uint32_t kSuperR = 0xffec;
constexpr uint32_t kAltL = 0xffe9;
constexpr uint32_t kAltR = 0xffea;

// The keycodes that produce `keysym` (the list xcb-keysyms returns, ended by XCB_NO_SYMBOL).
std::vector<xcb_keycode_t> keycodesOf(xcb_key_symbols_t* symbols, uint32_t keysym) {
    std::vector<xcb_keycode_t> codes;
    if (xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t* code = list; *code != XCB_NO_SYMBOL; ++code) {
            codes.push_back(*code);
        }
        std::free(list);
    }
    return codes;
}

// The modifier mask (Mod1 … Mod5, Lock …) that one of `keysyms` is bound to; 0 when none is.
uint16_t modifierMaskOf(xcb_connection_t* connection, xcb_key_symbols_t* symbols,
                        std::initializer_list<uint32_t> keysyms) {
    std::vector<xcb_keycode_t> wanted;
    for (uint32_t keysym : keysyms) {
        for (xcb_keycode_t code : keycodesOf(symbols, keysym)) {
            wanted.push_back(code);
        }
    }
    xcb::Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping || wanted.empty()) {
        return 0;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (xcb_keycode_t w : wanted) {
                if (code != 0 && code == w) {
                    return static_cast<uint16_t>(1u << modifier);
                }
            }
        }
    }
    return 0;
}

} // namespace

std::vector<uint16_t> GlobalHotKey::lockCombinations(uint16_t numLockMask, uint16_t scrollLockMask) {
    const std::array<uint16_t, 3> locks{XCB_MOD_MASK_LOCK, numLockMask, scrollLockMask};
    std::vector<uint16_t> masks;
    for (unsigned bits = 0; bits < 8; ++bits) {
        uint16_t mask = 0;
        bool usable = true;
        for (unsigned i = 0; i < locks.size(); ++i) {
            if (bits & (1u << i)) {
                usable = usable && locks[i] != 0;
                mask |= locks[i];
            }
        }
        bool seen = false;
        for (uint16_t m : masks) {
            seen = seen || m == mask;
        }
        if (usable && !seen) {
            masks.push_back(mask);
        }
    }
    return masks;
}

std::string GlobalHotKey::describe(uint32_t keysym, uint16_t modifiers) {
    std::string text;
    if (modifiers & super) {
        text += "Super+";
    }
    if (modifiers & control) {
        text += "Ctrl+";
    }
    if (modifiers & alt) {
        text += "Alt+";
    }
    if (modifiers & shift) {
        text += "Shift+";
    }
    if (keysym < 0x80 && std::isprint(static_cast<int>(keysym))) {
        text += static_cast<char>(std::toupper(static_cast<int>(keysym)));
    } else {
        text += "key " + std::to_string(keysym);
    }
    return text;
}

GlobalHotKey::GlobalHotKey(uint32_t keysym, uint16_t modifiers, std::function<void()> onPress,
                           const std::string& displayName)
    : m_onPress(std::move(onPress)) {
    m_loop.connect(displayName);
    xcb_connection_t* connection = m_loop.connection();
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    const auto codes = keycodesOf(symbols, keysym);
    uint16_t superMask = modifierMaskOf(connection, symbols, {kSuperL, kSuperR});
    uint16_t altMask = modifierMaskOf(connection, symbols, {kAltL, kAltR});
    const uint16_t numLockMask = modifierMaskOf(connection, symbols, {kNumLock});
    const uint16_t scrollLockMask = modifierMaskOf(connection, symbols, {kScrollLock});
    xcb_key_symbols_free(symbols);
    if (codes.empty()) {
        throw PlatformError("The key of " + describe(keysym, modifiers) + " is not on this keyboard.");
    }
    // The usual bindings when the keyboard map names no Super or Alt key.
    superMask = superMask ? superMask : static_cast<uint16_t>(XCB_MOD_MASK_4);
    altMask = altMask ? altMask : static_cast<uint16_t>(XCB_MOD_MASK_1);
    m_keycode = codes.front();
    m_modifierMask =
        static_cast<uint16_t>(((modifiers & shift) ? static_cast<uint16_t>(XCB_MOD_MASK_SHIFT) : 0) |
                              ((modifiers & control) ? static_cast<uint16_t>(XCB_MOD_MASK_CONTROL) : 0) |
                              ((modifiers & alt) ? altMask : 0) | ((modifiers & super) ? superMask : 0));

    // Checked requests: a combination another client holds answers BadAccess, which must become our
    // error and never reach a process-ending error handler.
    std::vector<xcb_void_cookie_t> cookies;
    const auto masks = lockCombinations(numLockMask, scrollLockMask);
    for (uint16_t lock : masks) {
        cookies.push_back(xcb_grab_key_checked(connection, 1, m_loop.rootWindow(),
                                               static_cast<uint16_t>(m_modifierMask | lock), m_keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookies[i]));
        if (error) {
            taken = true;
        } else {
            m_grabbedMasks.push_back(static_cast<uint16_t>(m_modifierMask | masks[i]));
        }
    }
    if (taken) {
        ungrab();
        m_loop.stop();
        throw HotKeyTakenError(describe(keysym, modifiers) + " is used by another program.");
    }

    m_loop.run("qv-hotkey", [this](xcb_connection_t*, const xcb_generic_event_t& event) {
        const uint8_t type = event.response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
            if (press.detail != m_keycode) {
                return;
            }
            // Auto-repeat: the release that came just before carries the same time stamp.
            const bool repeat = m_isDown || (m_lastReleaseTime != 0 && press.time == m_lastReleaseTime);
            m_isDown = true;
            if (!repeat && m_onPress) {
                m_onPress();
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
            if (release.detail == m_keycode) {
                m_isDown = false;
                m_lastReleaseTime = release.time;
            }
        }
    });
}

GlobalHotKey::~GlobalHotKey() {
    // The grabs belong to the hot key's own connection: the X server releases them the moment `stop`
    // closes it (after joining the thread, the only user of the connection).
    m_loop.stop();
}

void GlobalHotKey::ungrab() {
    xcb_connection_t* connection = m_loop.connection();
    if (!connection) {
        return;
    }
    for (uint16_t mask : m_grabbedMasks) {
        xcb_ungrab_key(connection, m_keycode, m_loop.rootWindow(), mask);
    }
    xcb_flush(connection);
    m_grabbedMasks.clear();
}

} // namespace qv
