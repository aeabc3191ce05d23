#include "pulse/PulseConnection.h"

#include "platform/PlatformError.h"

#include <mutex>

namespace qv {

namespace {

// Every answer the server owes us comes within this time, or the server counts as not answering.
constexpr pa_usec_t kServerTimeout = 5 * PA_USEC_PER_SEC;

struct Query {
    PulseConnection* connection;
    bool found = false;
    PulseConnection::DeviceInfo info;
};

std::string text(const char* value) {
    return value ? value : "";
}

} // namespace

struct PulseConnection::SharedLoop {
    pa_threaded_mainloop* loop = nullptr;

    ~SharedLoop() {
        if (loop) {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
        }
    }

    // The running loop, started when no connection holds one.
    static std::shared_ptr<SharedLoop> acquire() {
        static std::mutex lock;
        static std::weak_ptr<SharedLoop> current;
        std::lock_guard guard(lock);
        if (auto running = current.lock()) {
            return running;
        }
        auto shared = std::make_shared<SharedLoop>();
        shared->loop = pa_threaded_mainloop_new();
        if (!shared->loop) {
            throw PlatformError("Could not set up the sound server connection.");
        }
        pa_threaded_mainloop_set_name(shared->loop, "qv-pulse");
        if (pa_threaded_mainloop_start(shared->loop) < 0) {
            throw PlatformError("Could not set up the sound server connection.");
        }
        current = shared;
        return shared;
    }
};

PulseConnection::Lock::Lock(PulseConnection& connection)
    : m_loop(connection.m_loop) {
    pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock() {
    pa_threaded_mainloop_unlock(m_loop);
}

PulseConnection::PulseConnection()
    : m_shared(SharedLoop::acquire())
    , m_loop(m_shared->loop) {
    std::string failure;
    int serverError = PA_ERR_UNKNOWN;
    {
        Lock lock(*this);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quorvane");
        if (!m_context) {
            failure = "Could not set up the sound server connection.";
        } else {
            pa_context_set_state_callback(
                m_context, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); },
                this);
            // Never start a sound server as a side effect of recording.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                failure = "Could not connect to the sound server: " + lastError();
            } else if (!waitFor([&] {
                           const pa_context_state_t state = pa_context_get_state(m_context);
                           return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                       })) {
                failure = "The sound server did not answer.";
                serverError = PA_ERR_TIMEOUT;
            } else if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
                failure = "Could not connect to the sound server: " + lastError();
            }
            if (!failure.empty() && serverError == PA_ERR_UNKNOWN) {
                serverError = pa_context_errno(m_context);
            }
        }
    }
    if (!failure.empty()) {
        close();
        throw SoundServerConnectionError(failure, serverError);
    }
}

PulseConnection::~PulseConnection() {
    close();
}

void PulseConnection::close() {
    if (!m_loop) {
        return;
    }
    {
        Lock lock(*this);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    m_loop = nullptr;
    m_shared.reset(); // the last connection ends the loop's thread
}

std::string PulseConnection::lastError() const {
    return m_context ? pa_strerror(pa_context_errno(m_context)) : "unknown error";
}

void PulseConnection::signal() {
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseConnection::armTimeout() {
    m_timedOut = false;
    m_timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + kServerTimeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* connection = static_cast<PulseConnection*>(self);
            connection->m_timedOut = true;
            connection->signal();
        },
        this);
}

void PulseConnection::disarmTimeout() {
    if (m_timer) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        m_timer = nullptr;
    }
}

bool PulseConnection::complete(pa_operation* operation) {
    if (!operation) {
        return false;
    }
    const bool done = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return done;
}

std::optional<PulseConnection::DeviceInfo> PulseConnection::sourceInfo(const std::string& name) {
    Query query{this, false, {}};
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info) {
            q->found = true;
            q->info.name = text(info->name);
            q->info.description = text(info->description);
            q->info.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        }
        if (eol != 0) {
            q->connection->signal();
        }
    };
    if (!complete(pa_context_get_source_info_by_name(m_context, name.c_str(), callback, &query))) {
        throw PlatformError("The sound server did not answer.");
    }
    return query.found ? std::optional(query.info) : std::nullopt;
}

std::vector<PulseConnection::DeviceInfo> PulseConnection::sources() {
    struct List {
        PulseConnection* connection;
        std::vector<DeviceInfo> devices;
    } list{this, {}};
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* l = static_cast<List*>(userdata);
        if (info) {
            DeviceInfo device;
            device.name = text(info->name);
            device.description = text(info->description);
            device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            l->devices.push_back(std::move(device));
        }
        if (eol != 0) {
            l->connection->signal();
        }
    };
    if (!complete(pa_context_get_source_info_list(m_context, callback, &list))) {
        throw PlatformError("The sound server did not answer.");
    }
    return list.devices;
}

std::optional<PulseConnection::DeviceInfo> PulseConnection::sinkInfo(const std::string& name) {
    Query query{this, false, {}};
    auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info) {
            q->found = true;
            q->info.name = text(info->name);
            q->info.description = text(info->description);
            q->info.monitorSourceName = text(info->monitor_source_name);
        }
        if (eol != 0) {
            q->connection->signal();
        }
    };
    if (!complete(pa_context_get_sink_info_by_name(m_context, name.c_str(), callback, &query))) {
        throw PlatformError("The sound server did not answer.");
    }
    return query.found ? std::optional(query.info) : std::nullopt;
}

std::pair<std::string, std::string> PulseConnection::defaultDevices() {
    struct Defaults {
        PulseConnection* connection;
        bool answered = false;
        std::pair<std::string, std::string> names;
    } defaults{this, false, {}};
    auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* d = static_cast<Defaults*>(userdata);
        if (info) {
            d->answered = true;
            d->names = {text(info->default_source_name), text(info->default_sink_name)};
        }
        d->connection->signal();
    };
    if (!complete(pa_context_get_server_info(m_context, callback, &defaults)) || !defaults.answered) {
        throw PlatformError("The sound server did not answer.");
    }
    return defaults.names;
}

} // namespace qv
