#include "platform/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(RepeatingTimer, FiresAtOnceThenOnItsGridUntilCancelled) {
    std::atomic<int> calls{0};
    const auto started = std::chrono::steady_clock::now();
    RepeatingTimer timer("qv-test-timer", 10ms, [&] { ++calls; });
    while (calls.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the first call comes at once";
    // It goes on calling: a few more calls come (a loaded machine may skip late ones)…
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (calls.load() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(calls.load(), 5) << "no calls after the first";
    timer.cancel();
    const auto cancelled = std::chrono::steady_clock::now();
    const int atCancel = calls.load();
    // …but never more than the grid holds: one at the start, one per interval since.
    EXPECT_LE(atCancel, 1 + (cancelled - started) / 10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), atCancel) << "nothing after cancel";
    timer.cancel(); // idempotent
}

TEST(RepeatingTimer, CancelWaitsForACallInProgress) {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    RepeatingTimer timer("qv-test-timer", 1s, [&] {
        inside = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    while (!inside.load()) {
        std::this_thread::yield();
    }
    timer.cancel();
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace qv
