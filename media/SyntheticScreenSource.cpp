#include "media/SyntheticScreenSource.h"

#include "media/LavfiSource.h"
#include "platform/HostClock.h"
#include "platform/PixelBuffer.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"

#include <chrono>
#include <pthread.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace qv {

namespace {
constexpr int kMaxFramesInFlight = 6;
}

std::string SyntheticScreenSource::testPatternGraph(int width, int height, int framesPerSecond) {
    return "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=" + std::to_string(framesPerSecond);
}

SyntheticScreenSource::SyntheticScreenSource(const std::string& graph, AudioCaptureOpener openMicrophone,
                                             std::string microphoneDeviceID)
    : m_source(std::make_unique<LavfiSource>(graph, LavfiSource::Kind::video, "synthetic screen"))
    , m_pool(std::make_unique<PixelBufferPool>(m_source->width(), m_source->height(), kMaxFramesInFlight + 2))
    , m_openMicrophone(std::move(openMicrophone))
    , m_microphoneDeviceID(std::move(microphoneDeviceID)) {}

SyntheticScreenSource::~SyntheticScreenSource() {
    stopCapture();
}

int SyntheticScreenSource::width() const {
    return m_source->width();
}

int SyntheticScreenSource::height() const {
    return m_source->height();
}

void SyntheticScreenSource::addScreenOutput(FrameHandler handler, SerialQueue& queue) {
    if (m_screenHandler) {
        throw PlatformError("The stream already has a screen output.");
    }
    m_screenHandler = std::move(handler);
    m_screenQueue = &queue;
}

void SyntheticScreenSource::addMicrophoneOutput(AudioHandler handler, SerialQueue& queue) {
    if (m_micHandler) {
        throw PlatformError("The stream already has a microphone output.");
    }
    if (!m_openMicrophone) {
        throw PlatformError("The stream has no way to open the microphone.");
    }
    m_micHandler = std::move(handler);
    m_micQueue = &queue;
}

ScreenSource::Statistics SyntheticScreenSource::statistics() const {
    return {m_complete.load(), 0, m_busy.load(), m_late.load()};
}

void SyntheticScreenSource::startCapture() {
    if (m_thread.joinable()) {
        throw PlatformError("The stream is already capturing.");
    }
    if (m_micHandler) {
        m_microphone = m_openMicrophone(m_microphoneDeviceID);
        SerialQueue* queue = m_micQueue;
        AudioHandler handler = m_micHandler;
        try {
            m_microphone->start([queue, handler](AudioSampleBuffer buffer) {
                queue->async([handler, buffer = std::move(buffer)] { handler(buffer); });
            });
        } catch (...) {
            m_microphone.reset();
            throw;
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    m_source->restartPacing();
    m_thread = std::thread([this] { captureLoop(); });
}

void SyntheticScreenSource::captureLoop() {
    pthread_setname_np(pthread_self(), "screen.synthetic");
    try {
        while (const AVFrame* frame = m_source->next()) {
            const int64_t due = m_source->dueNanoseconds(*frame);
            {
                std::unique_lock lock(m_lock);
                const auto wait = std::chrono::nanoseconds(due - HostClock::nowNanoseconds());
                if (wait.count() > 0) {
                    m_wake.wait_for(lock, wait, [this] { return m_stopping; });
                } else if (-wait.count() > 1'000'000'000 / std::max(1.0, m_source->frameRate())) {
                    m_late.fetch_add(1);
                }
                if (m_stopping) {
                    return;
                }
            }
            if (!m_screenHandler) {
                continue;
            }
            if (m_inFlight->load() >= kMaxFramesInFlight) {
                m_busy.fetch_add(1);
                continue;
            }
            PixelBufferRef pixels = m_pool->acquire();
            LavfiSource::copyPicture(*frame, *pixels);
            m_complete.fetch_add(1);
            m_inFlight->fetch_add(1);
            m_screenQueue->async([inFlight = m_inFlight, handler = m_screenHandler,
                                  frame = CapturedFrame{FrameStatus::complete, HostClock::now(),
                                                        std::move(pixels), std::nullopt}] {
                handler(frame);
                inFlight->fetch_sub(1);
            });
        }
    } catch (const std::exception&) {
        // A test pattern that fails ends the picture, as a closed window ends the X11 stream's.
    }
    if (m_screenHandler) {
        m_screenQueue->async([handler = m_screenHandler] {
            handler({FrameStatus::stopped, HostClock::now(), nullptr, std::nullopt});
        });
    }
}

void SyntheticScreenSource::stopCapture() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_microphone) {
        m_microphone->stop();
        m_microphone.reset();
    }
    // Let what was already queued run, so no handler outlives the source's owner.
    if (m_screenQueue) {
        m_screenQueue->drain();
    }
    if (m_micQueue) {
        m_micQueue->drain();
    }
}

} // namespace qv
