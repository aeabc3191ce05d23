#include "platform/AudioCaptureStream.h"

#include "platform/AudioChunkTimestamper.h"
#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <optional>

namespace qv {

namespace {

// Every answer the server owes us comes within this time, or the server counts as not answering.
constexpr pa_usec_t kServerTimeout = 5 * PA_USEC_PER_SEC;
// Chunk length asked of the server: short enough for a steady pause boundary, long enough to stay cheap.
constexpr double kChunkSeconds = 0.010;
// A first chunk later than this after the start of capture is preceded by silence.
constexpr int64_t kLeadInThresholdNanoseconds = 20'000'000;

std::string serverError(pa_context* context) {
    return context ? pa_strerror(pa_context_errno(context)) : "unknown error";
}

struct SourceInfo {
    bool done = false;
    bool found = false;
    std::string name;
    std::string description;
    std::string monitorSourceName; // sinks only
};

} // namespace

struct AudioCaptureStream::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool timedOut = false;

    // Read side, only touched on the server thread (or under the loop lock).
    int sampleRate = 48000;
    int channels = 2;
    std::optional<AudioChunkTimestamper> timestamper;
    // Host time at which capture was started, until the first chunk has been handed over.
    std::optional<int64_t> leadInFrom;
    SerialQueue* queue = nullptr;
    std::shared_ptr<AudioCaptureStream::SampleHandler> handler;
    std::shared_ptr<std::atomic<bool>> delivering;

    ~Connection() { teardown(); }

    void teardown() {
        if (!loop) {
            return;
        }
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    static void signal(void* userdata) {
        pa_threaded_mainloop_signal(static_cast<Connection*>(userdata)->loop, 0);
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        self->timedOut = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // With the loop lock held: waits until `done()` or the server timeout; returns `done()`.
    template <class Predicate> bool waitFor(Predicate done) {
        if (done()) {
            return true;
        }
        timedOut = false;
        pa_time_event* timer =
            pa_context_rttime_new(context, pa_rtclock_now() + kServerTimeout, onTimeout, this);
        while (!done() && !timedOut) {
            pa_threaded_mainloop_wait(loop);
        }
        if (timer) {
            pa_threaded_mainloop_get_api(loop)->time_free(timer);
        }
        return done();
    }

    // With the loop lock held: waits for an operation, then releases it. False on a timeout.
    bool complete(pa_operation* operation) {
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

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* result = static_cast<std::pair<Connection*, SourceInfo*>*>(userdata);
        if (info) {
            result->second->found = true;
            result->second->name = info->default_source_name ? info->default_source_name : "";
            result->second->monitorSourceName = info->default_sink_name ? info->default_sink_name : "";
        }
        result->second->done = true;
        signal(result->first);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* result = static_cast<std::pair<Connection*, SourceInfo*>*>(userdata);
        if (info) {
            result->second->found = true;
            result->second->name = info->name ? info->name : "";
            result->second->description = info->description ? info->description : "";
        }
        if (eol != 0) {
            result->second->done = true;
            signal(result->first);
        }
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* result = static_cast<std::pair<Connection*, SourceInfo*>*>(userdata);
        if (info) {
            result->second->found = true;
            result->second->name = info->name ? info->name : "";
            result->second->description = info->description ? info->description : "";
            result->second->monitorSourceName = info->monitor_source_name ? info->monitor_source_name : "";
        }
        if (eol != 0) {
            result->second->done = true;
            signal(result->first);
        }
    }

    static void onSuccess(pa_stream*, int success, void* userdata) {
        auto* result = static_cast<std::pair<Connection*, int>*>(userdata);
        result->second = success;
        signal(result->first);
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
        static_cast<Connection*>(userdata)->readAvailable(stream);
    }

    void readAvailable(pa_stream* s) {
        const int bytesPerFrame = channels * static_cast<int>(sizeof(float));
        for (;;) {
            // The latency is the age of the oldest sample not yet read: the first one of the chunk below.
            pa_usec_t latency = 0;
            int negative = 0;
            const bool haveLatency = pa_stream_get_latency(s, &latency, &negative) == 0;
            const int64_t now = HostClock::nowNanoseconds();
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(s, &data, &length) < 0 || length == 0) {
                return;
            }
            const int64_t frames = static_cast<int64_t>(length) / bytesPerFrame;
            if (!data) {
                // A hole: frames the server lost. Later sound keeps its place.
                if (timestamper) {
                    timestamper->skip(frames);
                }
                pa_stream_drop(s);
                continue;
            }
            if (frames <= 0 || !timestamper) {
                pa_stream_drop(s);
                continue;
            }
            const int64_t age = haveLatency ? (negative ? -1 : 1) * static_cast<int64_t>(latency) * 1000
                                            : frames * 1'000'000'000 / sampleRate;
            AudioSampleBuffer chunk = emptyChunk();
            chunk.presentationTime = timestamper->timestamp(MediaTime::fromNanoseconds(now - age), frames);
            const auto* bytes = static_cast<const uint8_t*>(data);
            chunk.bytes.assign(bytes, bytes + frames * bytesPerFrame);
            pa_stream_drop(s);
            if (leadInFrom) {
                deliverLeadIn(*leadInFrom, chunk.presentationTime);
                leadInFrom.reset();
            }
            deliver(std::move(chunk));
        }
    }

    AudioSampleBuffer emptyChunk() const {
        AudioSampleBuffer chunk;
        chunk.format = AudioSampleFormat::Float32;
        chunk.sampleRate = sampleRate;
        chunk.channels = channels;
        return chunk;
    }

    // An output that was idle may take a while to produce its first sound after capture began (PulseAudio's
    // null sink sleeps up to 2 s between renders while nothing plays). Those first moments were silent:
    // hand them over as silence, so the recording begins when capture began, in step with the others.
    void deliverLeadIn(int64_t from, MediaTime firstChunk) {
        const int64_t gap = firstChunk.convertedTo(1'000'000'000).value - from;
        if (gap <= kLeadInThresholdNanoseconds) {
            return;
        }
        const int64_t frames = gap * sampleRate / 1'000'000'000;
        AudioSampleBuffer silence = emptyChunk();
        silence.presentationTime = MediaTime::fromNanoseconds(from);
        silence.bytes.assign(static_cast<size_t>(frames) * channels * sizeof(float), 0);
        deliver(std::move(silence));
    }

    void deliver(AudioSampleBuffer&& chunk) {
        queue->async([handler = handler, delivering = delivering, chunk = std::move(chunk)]() mutable {
            if (delivering->load()) {
                (*handler)(std::move(chunk));
            }
        });
    }
};

AudioCaptureStream::AudioCaptureStream(AudioCaptureConfiguration configuration, SerialQueue& queue,
                                       SampleHandler handler)
    : m_configuration(std::move(configuration))
    , m_queue(queue)
    , m_delivering(std::make_shared<std::atomic<bool>>(true)) {
    if (m_configuration.sampleRate < 8000 || m_configuration.sampleRate > 192000 ||
        m_configuration.channels < 1 || m_configuration.channels > 8) {
        throw PlatformError("The audio capture format is not supported.");
    }
    auto c = std::make_unique<Connection>();
    c->sampleRate = m_configuration.sampleRate;
    c->channels = m_configuration.channels;
    c->queue = &m_queue;
    c->handler = std::make_shared<SampleHandler>(std::move(handler));
    c->delivering = m_delivering;

    c->loop = pa_threaded_mainloop_new();
    if (!c->loop) {
        throw PlatformError("Could not set up the sound server connection.");
    }
    pa_threaded_mainloop_set_name(c->loop, "qv-pulse");
    if (pa_threaded_mainloop_start(c->loop) < 0) {
        pa_threaded_mainloop_free(c->loop);
        c->loop = nullptr;
        throw PlatformError("Could not set up the sound server connection.");
    }

    pa_threaded_mainloop_lock(c->loop);
    // Whatever goes wrong below, the lock is released before `c` tears the connection down.
    class Unlock {
    public:
        explicit Unlock(pa_threaded_mainloop* loop)
            : m_loop(loop) {}
        ~Unlock() { release(); }
        Unlock(const Unlock&) = delete;
        Unlock& operator=(const Unlock&) = delete;
        void release() {
            if (m_loop) {
                pa_threaded_mainloop_unlock(m_loop);
                m_loop = nullptr;
            }
        }

    private:
        pa_threaded_mainloop* m_loop;
    } unlock(c->loop);

    c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "Quorvane");
    if (!c->context) {
        throw PlatformError("Could not set up the sound server connection.");
    }
    pa_context_set_state_callback(
        c->context, [](pa_context*, void* userdata) { Connection::signal(userdata); }, c.get());
    // Never start a sound server as a side effect of recording.
    if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw PlatformError("Could not connect to the sound server: " + serverError(c->context));
    }
    const bool settled = c->waitFor([&] {
        const pa_context_state_t state = pa_context_get_state(c->context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        throw PlatformError("The sound server did not answer.");
    }
    if (pa_context_get_state(c->context) != PA_CONTEXT_READY) {
        throw PlatformError("Could not connect to the sound server: " + serverError(c->context));
    }

    // Resolve the device to a source name now, so a missing device fails here and not at start.
    SourceInfo server;
    std::pair<Connection*, SourceInfo*> serverQuery{c.get(), &server};
    if (!c->complete(pa_context_get_server_info(c->context, Connection::onServerInfo, &serverQuery)) ||
        !server.found) {
        throw PlatformError("The sound server did not answer.");
    }
    std::string sourceName;
    if (m_configuration.device == AudioCaptureConfiguration::Device::DefaultSinkMonitor) {
        if (server.monitorSourceName.empty()) {
            throw PlatformError("No sound output is available to record system audio from.");
        }
        SourceInfo sink;
        std::pair<Connection*, SourceInfo*> sinkQuery{c.get(), &sink};
        const bool answered = c->complete(pa_context_get_sink_info_by_name(
            c->context, server.monitorSourceName.c_str(), Connection::onSinkInfo, &sinkQuery));
        if (!answered) {
            throw PlatformError("The sound server did not answer.");
        }
        if (!sink.found || sink.monitorSourceName.empty()) {
            throw PlatformError("The sound output \"" + server.monitorSourceName +
                                "\" has no monitor to record.");
        }
        sourceName = sink.monitorSourceName;
    } else {
        sourceName = m_configuration.sourceName.empty() ? server.name : m_configuration.sourceName;
        if (sourceName.empty()) {
            throw PlatformError("No microphone is available.");
        }
    }
    SourceInfo source;
    std::pair<Connection*, SourceInfo*> sourceQuery{c.get(), &source};
    if (!c->complete(pa_context_get_source_info_by_name(c->context, sourceName.c_str(),
                                                        Connection::onSourceInfo, &sourceQuery))) {
        throw PlatformError("The sound server did not answer.");
    }
    if (!source.found) {
        throw PlatformError("The microphone \"" + sourceName + "\" is not available.");
    }
    m_sourceName = source.name;
    m_sourceDescription = source.description.empty() ? source.name : source.description;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(m_configuration.sampleRate);
    spec.channels = static_cast<uint8_t>(m_configuration.channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    c->stream = pa_stream_new(c->context, m_configuration.streamName.c_str(), &spec, &map);
    if (!c->stream) {
        throw PlatformError("Could not create the audio capture stream: " + serverError(c->context));
    }
    pa_stream_set_state_callback(
        c->stream, [](pa_stream*, void* userdata) { Connection::signal(userdata); }, c.get());
    pa_stream_set_read_callback(c->stream, Connection::onRead, c.get());
    c->timestamper.emplace(m_configuration.sampleRate);

    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes); // (uint32_t)-1: the server's choice
    attributes.fragsize = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(kChunkSeconds * PA_USEC_PER_SEC), &spec));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(c->stream, m_sourceName.c_str(), &attributes, flags) < 0) {
        throw PlatformError("Could not record from \"" + m_sourceDescription +
                            "\": " + serverError(c->context));
    }
    const bool streamSettled = c->waitFor([&] {
        const pa_stream_state_t state = pa_stream_get_state(c->stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!streamSettled) {
        throw PlatformError("The sound server did not answer.");
    }
    if (pa_stream_get_state(c->stream) != PA_STREAM_READY) {
        throw PlatformError("Could not record from \"" + m_sourceDescription +
                            "\": " + serverError(c->context));
    }
    unlock.release();
    m_connection = std::move(c);
}

AudioCaptureStream::~AudioCaptureStream() {
    stop();
}

void AudioCaptureStream::start() {
    if (!m_connection) {
        throw PlatformError("The audio capture stream has stopped.");
    }
    if (m_started) {
        return;
    }
    Connection& c = *m_connection;
    pa_threaded_mainloop_lock(c.loop);
    std::string failure;
    if (pa_stream_get_state(c.stream) != PA_STREAM_READY) {
        failure = "The audio capture stream failed: " + serverError(c.context);
    } else {
        c.timestamper->reset();
        c.leadInFrom = HostClock::nowNanoseconds();
        std::pair<Connection*, int> result{&c, -1};
        if (!c.complete(pa_stream_cork(c.stream, 0, Connection::onSuccess, &result))) {
            failure = "The sound server did not answer.";
        } else if (result.second == 0) {
            failure = "The audio capture could not start: " + serverError(c.context);
        }
    }
    pa_threaded_mainloop_unlock(c.loop);
    if (!failure.empty()) {
        throw PlatformError(failure);
    }
    m_started = true;
}

void AudioCaptureStream::stop() {
    m_delivering->store(false);
    if (m_connection) {
        m_connection->teardown();
        m_connection.reset();
    }
    // A chunk being handled right now finishes before stop() returns.
    if (!m_queue.isCurrent()) {
        m_queue.drain();
    }
}

} // namespace qv
