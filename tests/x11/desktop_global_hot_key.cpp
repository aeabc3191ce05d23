// The global hot key on the private X display: typed through XTest while another window has the focus,
// with the lock keys on, held down, and refused when another client already holds the combination.

#include "tests/support/PointerDriver.h"
#include "x11/GlobalHotKey.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using test::xdotool;

constexpr uint16_t kSuperShift = GlobalHotKey::super | GlobalHotKey::shift;

TEST(GlobalHotKey, EachPressFiresOnceWhateverTheLockKeys) {
    std::atomic<int> presses{0};
    GlobalHotKey hotKey(XK_r, kSuperShift, [&] { ++presses; });
    xdotool("key super+shift+r");
    ASSERT_TRUE(waitUntil([&] { return presses.load() == 1; }, 5s));

    // Caps Lock and Num Lock on: the server matches the grab made for that exact state.
    xdotool("key Caps_Lock");
    xdotool("key Num_Lock");
    xdotool("key super+shift+r");
    EXPECT_TRUE(waitUntil([&] { return presses.load() == 2; }, 5s)) << presses.load();
    xdotool("key Caps_Lock");
    xdotool("key Num_Lock");

    // Other combinations of the same letter are not ours.
    xdotool("key shift+r");
    xdotool("key super+r");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(presses.load(), 2);
}

TEST(GlobalHotKey, HoldingTheKeysFiresOnce) {
    std::atomic<int> presses{0};
    GlobalHotKey hotKey(XK_p, kSuperShift, [&] { ++presses; });
    xdotool("keydown super+shift+p");
    // Long enough for the server's auto-repeat (660 ms delay, then 25 per second).
    std::this_thread::sleep_for(1500ms);
    xdotool("keyup p");
    xdotool("keyup super+shift");
    ASSERT_TRUE(waitUntil([&] { return presses.load() >= 1; }, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.load(), 1);
    xdotool("key super+shift+p");
    EXPECT_TRUE(waitUntil([&] { return presses.load() == 2; }, 5s));
}

TEST(GlobalHotKey, ACombinationAnotherClientHoldsIsAClearErrorAndReleasedAtTheEnd) {
    std::atomic<int> first{0};
    auto holder = std::make_unique<GlobalHotKey>(XK_r, kSuperShift, [&] { ++first; });
    try {
        GlobalHotKey second(XK_r, kSuperShift, [] {});
        FAIL() << "the second grab succeeded";
    } catch (const HotKeyTakenError& error) {
        EXPECT_STREQ(error.what(), "Super+Shift+R is used by another program.");
    }
    // The refused attempt left the holder's grab alone.
    xdotool("key super+shift+r");
    EXPECT_TRUE(waitUntil([&] { return first.load() == 1; }, 5s));

    // Once the holder goes, the combination is free again.
    holder.reset();
    std::atomic<int> later{0};
    GlobalHotKey again(XK_r, kSuperShift, [&] { ++later; });
    xdotool("key super+shift+r");
    EXPECT_TRUE(waitUntil([&] { return later.load() == 1; }, 5s));
}

TEST(GlobalHotKey, LockCombinationsCoverEveryLockKeyTheKeyboardHas) {
    EXPECT_EQ(GlobalHotKey::lockCombinations(0x10, 0x20),
              (std::vector<uint16_t>{0, 0x02, 0x10, 0x12, 0x20, 0x22, 0x30, 0x32}));
    // No Scroll Lock modifier: four combinations, none repeated.
    EXPECT_EQ(GlobalHotKey::lockCombinations(0x10, 0), (std::vector<uint16_t>{0, 0x02, 0x10, 0x12}));
}

} // namespace
} // namespace qv
