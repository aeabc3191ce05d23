#pragma once

#include "platform/PlatformError.h"
#include "x11/XcbEventLoop.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

// Another program holds the combination.
class HotKeyTakenError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A key combination that works while any application has the keyboard: a passive grab of the key on the
// root window, held for as long as the object lives. The grab is made once for every combination of the
// lock keys (Caps Lock, Num Lock, Scroll Lock) with the asked modifiers, since the X server matches a grab
// only on the exact modifier state.
//
// Presses are delivered on a thread of the hot key's own (its own X connection, so a busy toolkit never
// delays them). Holding the keys down fires once: the X server's auto-repeat sends release and press
// pairs with one time stamp, and such a press is not a new one.
//
// Calling thread: construct and destroy on one thread; `onPress` runs on the hot key's thread.
class GlobalHotKey {
public:
    enum Modifier : uint16_t { shift = 1, control = 2, alt = 4, super = 8 };

    // Grabs `keysym` (an X keysym such as XK_r) with `modifiers` (a set of Modifier) on `displayName`'s
    // root window (empty: $DISPLAY). Throws PlatformError when no X server answers or the key has no
    // key code; throws HotKeyTakenError when another program already holds the combination (nothing of
    // the combination stays grabbed then).
    GlobalHotKey(uint32_t keysym, uint16_t modifiers, std::function<void()> onPress,
                 const std::string& displayName = {});
    // Releases the grab and ends the thread.
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // How a person writes the combination, e.g. "Super+Shift+R".
    static std::string describe(uint32_t keysym, uint16_t modifiers);

    // The lock-key masks that a grab must be repeated for, given the masks of Num Lock and Scroll Lock
    // (0 when the keyboard has none): every combination of Caps Lock with them, the empty one first.
    static std::vector<uint16_t> lockCombinations(uint16_t numLockMask, uint16_t scrollLockMask);

private:
    void ungrab();

    XcbEventLoop m_loop;
    uint8_t m_keycode = 0;
    uint16_t m_modifierMask = 0;
    std::vector<uint16_t> m_grabbedMasks;
    std::function<void()> m_onPress;
    // Hot-key thread only: the time of the last release, to tell auto-repeat from a new press.
    uint32_t m_lastReleaseTime = 0;
    bool m_isDown = false;
};

} // namespace qv
