#pragma once

#include "platform/PlatformError.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A connection that could not be made; `serverError()` is the client library's error code (PA_ERR_ACCESS
// when the server refused us, PA_ERR_CONNECTIONREFUSED or PA_ERR_TIMEOUT when none answered).
class SoundServerConnectionError : public PlatformError {
public:
    SoundServerConnectionError(const std::string& description, int serverError)
        : PlatformError(description)
        , m_serverError(serverError) {}

    int serverError() const noexcept { return m_serverError; }

private:
    int m_serverError;
};

// One connection to the PulseAudio server (also PipeWire's PulseAudio server): the common part of every
// sound-server client in this layer.
//
// Every connection of the process runs on one shared threaded main loop ("qv-pulse"), started with the
// first connection and ended with the last. One thread and one lock for all of them: the client library
// recycles its packets and memory blocks between connections, which is only safe to reason about (and
// for ThreadSanitizer to check) when they all live under the same lock.
//
// The constructor connects (never starting a server as a side effect) and throws PlatformError when no
// server answers within a few seconds (a SoundServerConnectionError). Server calls and the objects they
// return belong to the loop's thread: call them while holding `Lock`; callbacks run on that thread with the
// lock held. The destructor disconnects (call it without the lock, never from a callback).
class PulseConnection {
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    // The server's text for its last error ("No such entity").
    std::string lastError() const;

    // With the lock held: wakes the waiter below (for callbacks).
    void signal();
    // With the lock held: waits until `done()` holds or the server timeout passes; returns `done()`.
    template <class Predicate> bool waitFor(Predicate done) {
        if (done()) {
            return true;
        }
        armTimeout();
        while (!done() && !m_timedOut) {
            pa_threaded_mainloop_wait(m_loop);
        }
        disarmTimeout();
        return done();
    }
    // With the lock held: waits for `operation` and releases it; false when the server did not answer.
    bool complete(pa_operation* operation);

    struct DeviceInfo {
        std::string name;
        std::string description;
        std::string monitorSourceName; // sinks: the source that carries what they play
        bool isMonitor = false;        // sources: the monitor of a sink
    };
    // With the lock held. Throw PlatformError when the server does not answer; none when the device
    // does not exist.
    std::optional<DeviceInfo> sourceInfo(const std::string& name);
    std::optional<DeviceInfo> sinkInfo(const std::string& name);
    // With the lock held: every source of the server, in the server's order. Throws PlatformError when
    // the server does not answer.
    std::vector<DeviceInfo> sources();
    // The server's default source and default sink names (empty when it has none).
    std::pair<std::string, std::string> defaultDevices();

private:
    struct SharedLoop;

    void close();
    void armTimeout();
    void disarmTimeout();

    std::shared_ptr<SharedLoop> m_shared;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_timer = nullptr;
    bool m_timedOut = false;
};

} // namespace qv
