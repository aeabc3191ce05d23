#include "v4l2/CameraSession.h"

#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "v4l2/SyntheticCameraSource.h"
#include "v4l2/V4l2CameraSource.h"

#include <pthread.h>

namespace qv {

struct CameraSession::Shared {
    mutable std::mutex lock;
    std::condition_variable idle;
    CameraFrameReceiver* receiver = nullptr;
    SerialQueue* queue = nullptr;
    uint64_t generation = 0;
    bool pending = false; // a frame is queued for the current receiver
    bool inCallback = false;
    std::thread::id callbackThread;
    std::optional<CameraFrame> latest;
    uint64_t frames = 0;
    bool running = false;
    std::optional<std::string> error;
};

std::shared_ptr<CameraSession> CameraSession::open(const std::string& device) {
    static const std::string kSynthetic = "synthetic";
    if (device.empty()) {
        throw PlatformError("No camera was named.");
    }
    if (device == kSynthetic) {
        return std::make_shared<CameraSession>(std::make_unique<SyntheticCameraSource>());
    }
    if (device.rfind(kSynthetic + ":", 0) == 0) {
        return std::make_shared<CameraSession>(
            std::make_unique<SyntheticCameraSource>(device.substr(kSynthetic.size() + 1)));
    }
    return std::make_shared<CameraSession>(std::make_unique<V4l2CameraSource>(device));
}

CameraSession::CameraSession(std::unique_ptr<CameraSource> source)
    : m_source(std::move(source))
    , m_shared(std::make_shared<Shared>()) {
    if (!m_source) {
        throw PlatformError("No camera was given.");
    }
    m_deviceName = m_source->name();
    m_format = m_source->format();
}

CameraSession::~CameraSession() {
    stopRunning();
}

void CameraSession::startRunning() {
    std::lock_guard run(m_runLock);
    if (m_thread.joinable()) {
        if (isRunning()) {
            return;
        }
        // The capture thread ended by itself (the device failed): start afresh.
        m_thread.join();
        m_source->stopStreaming();
    }
    m_source->startStreaming();
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->running = true;
        m_shared->error.reset();
    }
    m_thread = std::thread([this] { captureLoop(); });
}

void CameraSession::stopRunning() {
    std::lock_guard run(m_runLock);
    if (!m_thread.joinable()) {
        return;
    }
    m_source->interrupt();
    m_thread.join();
    m_source->stopStreaming();
    std::lock_guard lock(m_shared->lock);
    m_shared->running = false;
}

bool CameraSession::isRunning() const {
    std::lock_guard lock(m_shared->lock);
    return m_shared->running;
}

std::optional<std::string> CameraSession::lastError() const {
    std::lock_guard lock(m_shared->lock);
    return m_shared->error;
}

std::optional<CameraFrame> CameraSession::latestFrame() const {
    std::lock_guard lock(m_shared->lock);
    return m_shared->latest;
}

uint64_t CameraSession::frameCount() const {
    std::lock_guard lock(m_shared->lock);
    return m_shared->frames;
}

void CameraSession::setFrameReceiver(CameraFrameReceiver* receiver, SerialQueue* queue) {
    std::unique_lock lock(m_shared->lock);
    m_shared->receiver = receiver && queue ? receiver : nullptr;
    m_shared->queue = receiver && queue ? queue : nullptr;
    ++m_shared->generation;
    m_shared->pending = false;
    if (m_shared->inCallback && m_shared->callbackThread == std::this_thread::get_id()) {
        return; // replaced from inside the callback: it ends when the caller returns
    }
    m_shared->idle.wait(lock, [this] { return !m_shared->inCallback; });
}

void CameraSession::captureLoop() {
    pthread_setname_np(pthread_self(), "camera capture");
    const std::shared_ptr<Shared> shared = m_shared;
    for (;;) {
        std::optional<CameraFrame> frame;
        try {
            frame = m_source->readFrame();
        } catch (const std::exception& e) {
            std::lock_guard lock(shared->lock);
            shared->error = e.what();
            shared->running = false;
            return;
        }
        if (!frame) {
            return; // interrupted
        }
        std::lock_guard lock(shared->lock);
        shared->latest = *frame;
        ++shared->frames;
        if (shared->receiver && shared->queue && !shared->pending) {
            shared->pending = true;
            const uint64_t generation = shared->generation;
            // Posted under the lock: once `setFrameReceiver` has replaced the queue, nothing is posted to it.
            shared->queue->async([shared, generation, f = *frame] { deliver(shared, generation, f); });
        }
    }
}

void CameraSession::deliver(const std::shared_ptr<Shared>& shared, uint64_t generation,
                            const CameraFrame& frame) {
    CameraFrameReceiver* receiver = nullptr;
    {
        std::lock_guard lock(shared->lock);
        if (generation != shared->generation || !shared->receiver) {
            return;
        }
        shared->pending = false;
        receiver = shared->receiver;
        shared->inCallback = true;
        shared->callbackThread = std::this_thread::get_id();
    }
    try {
        receiver->cameraSessionDidOutput(frame);
    } catch (...) {
        // A receiver must not throw; if one does, the frame is lost and the session goes on.
    }
    {
        std::lock_guard lock(shared->lock);
        shared->inCallback = false;
        shared->callbackThread = {};
    }
    shared->idle.notify_all();
}

} // namespace qv
