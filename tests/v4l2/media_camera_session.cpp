#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "v4l2/CameraSession.h"
#include "v4l2/SyntheticCameraSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

// Collects what the session delivers, and can be told to hold its callback (to test replacement).
class Collector : public CameraFrameReceiver {
public:
    void cameraSessionDidOutput(const CameraFrame& frame) override {
        std::unique_lock lock(m_lock);
        frames.push_back(frame);
        threads.push_back(std::this_thread::get_id());
        inCallback = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !hold; });
        inCallback = false;
    }

    bool waitFor(size_t count, std::chrono::seconds timeout = 20s) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return frames.size() >= count; });
    }
    bool waitInCallback() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 20s, [&] { return inCallback; });
    }
    void release() {
        std::lock_guard lock(m_lock);
        hold = false;
        m_changed.notify_all();
    }
    size_t count() {
        std::lock_guard lock(m_lock);
        return frames.size();
    }

    std::vector<CameraFrame> frames;
    std::vector<std::thread::id> threads;
    bool hold = false;
    bool inCallback = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace

TEST(SyntheticCamera, DeliversBgraFramesOnTheReceiversQueueStampedOnTheHostClock) {
    auto session = CameraSession::open("synthetic");
    ASSERT_TRUE(session->activeFormat().has_value());
    EXPECT_EQ(session->activeFormat()->width, 1280);
    EXPECT_EQ(session->activeFormat()->height, 720);
    EXPECT_DOUBLE_EQ(session->activeFormat()->frameRate, 30);
    EXPECT_EQ(session->deviceName(), "Synthetic camera");
    EXPECT_FALSE(session->latestFrame().has_value());

    SerialQueue queue("com.pelmora.quorvane.webcam.video");
    Collector collector;
    session->setFrameReceiver(&collector, &queue);
    const int64_t before = HostClock::nowNanoseconds();
    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    ASSERT_TRUE(collector.waitFor(12));
    session->stopRunning();
    const int64_t after = HostClock::nowNanoseconds();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->lastError().has_value());
    session->setFrameReceiver(nullptr, nullptr);

    const std::thread::id queueThread = queue.sync([] { return std::this_thread::get_id(); });
    MediaTime previous;
    for (size_t i = 0; i < collector.frames.size(); ++i) {
        const CameraFrame& f = collector.frames[i];
        EXPECT_EQ(collector.threads[i], queueThread);
        ASSERT_TRUE(f.pixels);
        EXPECT_EQ(f.pixels->width(), 1280);
        EXPECT_EQ(f.pixels->height(), 720);
        EXPECT_EQ(f.pixels->row(360)[640 * 4 + 3], 255); // opaque
        ASSERT_TRUE(f.presentationTime.isValid());
        EXPECT_GE(f.presentationTime.convertedTo(1'000'000'000).value, before);
        EXPECT_LE(f.presentationTime.convertedTo(1'000'000'000).value, after);
        if (previous.isValid()) {
            EXPECT_GT(f.presentationTime, previous);
        }
        previous = f.presentationTime;
    }
    // Paced at its rate: twelve frames span about 11/30 s (never much less, however fast the machine).
    const double span =
        (collector.frames.back().presentationTime - collector.frames.front().presentationTime).seconds();
    EXPECT_GT(span, 0.8 * (collector.frames.size() - 1) / 30.0);
    // The preview slot has the newest frame.
    ASSERT_TRUE(session->latestFrame().has_value());
    EXPECT_GE(session->frameCount(), collector.frames.size());
}

TEST(SyntheticCamera, TakesAnyLavfiSourceAndRefusesWhatIsNone) {
    auto session = CameraSession::open("synthetic:color=c=red:size=64x48:rate=10");
    EXPECT_EQ(session->activeFormat()->width, 64);
    EXPECT_EQ(session->activeFormat()->height, 48);
    EXPECT_DOUBLE_EQ(session->activeFormat()->frameRate, 10);
    session->startRunning();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!session->latestFrame() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    session->stopRunning();
    ASSERT_TRUE(session->latestFrame().has_value());
    const uint8_t* px = session->latestFrame()->pixels->row(20) + 30 * 4;
    EXPECT_NEAR(px[2], 255, 2); // R
    EXPECT_NEAR(px[1], 0, 2);
    EXPECT_NEAR(px[0], 0, 2);

    struct Case {
        const char* device;
        const char* message;
    };
    const Case cases[] = {
        {"synthetic:nosuchsource", "is not a video source FFmpeg can build"},
        {"synthetic:sine", "is not a video source FFmpeg can build"}, // sound only
        {"synthetic:scale=64:48", "couldn't be set up (is it a source, with no inputs?)"},
    };
    for (const Case& c : cases) {
        try {
            CameraSession::open(c.device);
            ADD_FAILURE() << c.device << " opened";
        } catch (const PlatformError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.device;
        }
    }
}

TEST(CameraSession, ReplacingTheReceiverWaitsForTheCallbackInFlight) {
    auto session = CameraSession::open("synthetic:testsrc2=size=160x120:rate=30");
    SerialQueue queue("com.pelmora.quorvane.webcam.video");
    Collector first;
    first.hold = true;
    session->setFrameReceiver(&first, &queue);
    session->startRunning();
    ASSERT_TRUE(first.waitInCallback());

    // The first receiver is stuck in its callback: replacing it must not return before it is out.
    Collector second;
    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        session->setFrameReceiver(&second, &queue);
        replaced = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(replaced.load());
    first.release();
    replacer.join();
    EXPECT_TRUE(replaced.load());
    const size_t firstCount = first.count();

    // From then on only the new receiver is called, and the old one never again.
    ASSERT_TRUE(second.waitFor(5));
    session->setFrameReceiver(nullptr, nullptr);
    const size_t secondCount = second.count();
    std::this_thread::sleep_for(200ms);
    queue.drain();
    EXPECT_EQ(first.count(), firstCount);
    EXPECT_EQ(second.count(), secondCount);
    // The session goes on for its preview without a receiver.
    const uint64_t frames = session->frameCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(session->frameCount(), frames);
    session->stopRunning();
}

TEST(CameraSession, AReceiverMayRemoveItselfFromItsOwnCallback) {
    auto session = CameraSession::open("synthetic:testsrc2=size=160x120:rate=30");
    SerialQueue queue("com.pelmora.quorvane.webcam.video");
    struct SelfRemover : CameraFrameReceiver {
        CameraSession* session = nullptr;
        std::atomic<int> calls{0};
        void cameraSessionDidOutput(const CameraFrame&) override {
            ++calls;
            session->setFrameReceiver(nullptr, nullptr); // must not wait for itself
        }
    } receiver;
    receiver.session = session.get();
    session->setFrameReceiver(&receiver, &queue);
    session->startRunning();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (receiver.calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    queue.drain();
    session->stopRunning();
    EXPECT_EQ(receiver.calls.load(), 1);
}

TEST(CameraSession, StopsAndStartsAgain) {
    auto session = CameraSession::open("synthetic:testsrc2=size=160x120:rate=30");
    for (int round = 0; round < 2; ++round) {
        const uint64_t before = session->frameCount();
        session->startRunning();
        session->startRunning(); // no effect while running
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (session->frameCount() < before + 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        session->stopRunning();
        EXPECT_GE(session->frameCount(), before + 3) << "round " << round;
    }
}

} // namespace qv
