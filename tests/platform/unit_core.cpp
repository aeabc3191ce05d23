#include "platform/HostClock.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace qv {

TEST(MediaTime, ArithmeticAndComparisonAcrossTimescales) {
    struct Case {
        MediaTime a, b;
        MediaTime sum;
    };
    const Case cases[] = {
        {{1, 600}, {1, 600}, {2, 600}},
        {{1, 30}, {10, 600}, {30, 600}},
        {{1, 1'000'000'000}, {0, 600}, {1, 1'000'000'000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ((c.a + c.b) - c.b, c.a);
    }
    EXPECT_TRUE(MediaTime(1, 30) < MediaTime(21, 600));
    EXPECT_TRUE(MediaTime(1, 30) == MediaTime(20, 600));
    EXPECT_FALSE(MediaTime::invalid() == MediaTime::invalid());
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan("")).isValid());
    EXPECT_EQ(MediaTime::fromSeconds(1.0 / 60.0, 600).value, 10);
    EXPECT_EQ(MediaTime(1001, 30000).convertedTo(600).value, 20); // 20.02 rounds to 20
}

TEST(HostClock, IsMonotonic) {
    const auto a = HostClock::nowNanoseconds();
    const auto b = HostClock::nowNanoseconds();
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0);
}

TEST(PixelBuffer, StrideIsAlignedAndFillWritesEveryPixel) {
    PixelBuffer buffer(3, 2);
    EXPECT_EQ(buffer.stride() % 64, 0u);
    EXPECT_GE(buffer.stride(), 12u);
    buffer.fill(1, 2, 3, 4);
    EXPECT_EQ(buffer.row(1)[2 * 4 + 2], 3);
    EXPECT_THROW(PixelBuffer(0, 10), std::invalid_argument);
}

TEST(PixelBufferPool, ReusesReleasedBuffersAndSurvivesItsOwnDeath) {
    PixelBufferRef outlives;
    {
        PixelBufferPool pool(16, 16, 2);
        const PixelBuffer* first = nullptr;
        {
            auto a = pool.acquire();
            first = a.get();
        }
        EXPECT_EQ(pool.idleCount(), 1u);
        EXPECT_EQ(pool.acquire().get(), first);
        auto b = pool.acquire(), c = pool.acquire(), d = pool.acquire();
        b.reset(), c.reset(), d.reset();
        EXPECT_EQ(pool.idleCount(), 2u); // capped at maxIdle
        outlives = pool.acquire();
    }
    outlives.reset(); // returning to a destroyed pool frees the buffer instead
}

TEST(SerialQueue, RunsInOrderAndSyncReturnsResultsAndExceptions) {
    SerialQueue queue("com.pelmora.quorvane.export.writer");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        queue.async([&order, i] { order.push_back(i); });
    }
    EXPECT_EQ(queue.sync([&] { return order.size(); }), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("dropped"); });
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7); // nested sync runs inline
    EXPECT_EQ(SerialQueue::threadNameFor(queue.label()), "export.writer");
    EXPECT_EQ(SerialQueue::threadNameFor("QuorvaneCursorEventTap").size(), 15u);
}

TEST(SerialQueue, DestructionRunsPendingWork) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("test");
        for (int i = 0; i < 50; ++i) {
            queue.async([&ran] { ++ran; });
        }
    }
    EXPECT_EQ(ran.load(), 50);
}

} // namespace qv
