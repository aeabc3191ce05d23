#include "pulse/AudioCaptureStream.h"

#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "pulse/AudioChunkTimestamper.h"
#include "pulse/PulseConnection.h"

#include <cstring>
#include <optional>
#include <vector>

namespace qv {

struct AudioCaptureStream::Connection {
    PulseConnection server;
    pa_stream* stream = nullptr;

    // Read side: only touched on the server thread, or with the server lock held.
    int sampleRate = 48000;
    int channels = 2;
    std::optional<AudioChunkTimestamper> timestamper;
    // Whether the server's timing has been fetched since capture started; the latency is not trusted before.
    bool timingFresh = false;
    std::vector<uint8_t> held;       // sound read before that
    std::vector<float> pieceSamples; // the piece being handed to the timestamper
    SerialQueue* queue = nullptr;
    std::shared_ptr<AudioCaptureStream::SampleHandler> handler;
    std::shared_ptr<std::atomic<bool>> delivering;

    ~Connection() { closeStream(); }

    void closeStream() {
        PulseConnection::Lock lock(server);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
    }

    static void onRead(pa_stream* stream, size_t, void* self) {
        static_cast<Connection*>(self)->readAvailable(stream);
    }

    void readAvailable(pa_stream* s) {
        const int bytesPerFrame = channels * static_cast<int>(sizeof(float));
        for (;;) {
            // The latency is the age of the oldest sample not yet read: the first one of the piece below.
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
                // A hole: frames the server lost. Silence takes their place, later sound keeps its place.
                timestamper->addHole(frames);
                pa_stream_drop(s);
                continue;
            }
            if (frames <= 0) {
                pa_stream_drop(s);
                continue;
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (!timingFresh) {
                // Not to be timed yet: kept, and placed just before the first piece that can be.
                held.insert(held.end(), bytes, bytes + frames * bytesPerFrame);
                pa_stream_drop(s);
                continue;
            }
            const int64_t age = haveLatency ? (negative ? -1 : 1) * static_cast<int64_t>(latency) * 1000
                                            : frames * HostClock::kNanosecondsPerSecond / sampleRate;
            const int64_t estimate = now - age;
            if (!held.empty()) {
                const int64_t heldFrames = static_cast<int64_t>(held.size()) / bytesPerFrame;
                const int64_t heldStart =
                    estimate - heldFrames * HostClock::kNanosecondsPerSecond / sampleRate;
                addPiece(held.data(), heldFrames, heldStart);
                held.clear();
                held.shrink_to_fit();
            }
            addPiece(bytes, frames, estimate);
            pa_stream_drop(s);
        }
    }

    // One piece of captured sound whose first frame the capture estimates at `estimate` (host ns).
    void addPiece(const uint8_t* bytes, int64_t frames, int64_t estimate) {
        // The server's memory is not necessarily aligned for floats.
        pieceSamples.resize(static_cast<size_t>(frames) * channels);
        std::memcpy(pieceSamples.data(), bytes, pieceSamples.size() * sizeof(float));
        timestamper->addPiece(pieceSamples.data(), frames, estimate);
    }

    void deliver(AudioSampleBuffer&& chunk) {
        if (!queue) {
            if (delivering->load()) {
                (*handler)(std::move(chunk));
            }
            return;
        }
        queue->async([handler = handler, delivering = delivering, chunk = std::move(chunk)]() mutable {
            if (delivering->load()) {
                (*handler)(std::move(chunk));
            }
        });
    }
};

AudioCaptureStream::AudioCaptureStream(AudioCaptureConfiguration configuration, SerialQueue* queue,
                                       SampleHandler handler)
    : m_configuration(std::move(configuration))
    , m_queue(queue)
    , m_delivering(std::make_shared<std::atomic<bool>>(true)) {
    if (m_configuration.sampleRate < 8000 || m_configuration.sampleRate > 192000 ||
        m_configuration.channels < 1 || m_configuration.channels > 8) {
        throw PlatformError("The audio capture format is not supported.");
    }
    auto c = std::make_unique<Connection>(); // connects; throws when no server answers
    c->sampleRate = m_configuration.sampleRate;
    c->channels = m_configuration.channels;
    c->queue = m_queue;
    c->handler = std::make_shared<SampleHandler>(std::move(handler));
    c->delivering = m_delivering;

    PulseConnection::Lock lock(c->server);
    // Resolve the device to a source name now, so a missing device fails here and not at start.
    const auto [defaultSource, defaultSink] = c->server.defaultDevices();
    std::string sourceName;
    if (m_configuration.device == AudioCaptureConfiguration::Device::DefaultSinkMonitor) {
        if (defaultSink.empty()) {
            throw PlatformError("No sound output is available to record system audio from.");
        }
        const auto sink = c->server.sinkInfo(defaultSink);
        if (!sink || sink->monitorSourceName.empty()) {
            throw PlatformError("The sound output \"" + defaultSink + "\" has no monitor to record.");
        }
        sourceName = sink->monitorSourceName;
    } else {
        sourceName = m_configuration.sourceName.empty() ? defaultSource : m_configuration.sourceName;
        if (sourceName.empty()) {
            throw PlatformError("No microphone is available.");
        }
    }
    const auto source = c->server.sourceInfo(sourceName);
    if (!source) {
        const std::string& shown =
            m_configuration.sourceDescription.empty() ? sourceName : m_configuration.sourceDescription;
        throw PlatformError("The microphone \"" + shown + "\" is not available.");
    }
    m_sourceName = source->name;
    m_sourceDescription = source->description.empty() ? source->name : source->description;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(m_configuration.sampleRate);
    spec.channels = static_cast<uint8_t>(m_configuration.channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    c->stream = pa_stream_new(c->server.context(), m_configuration.streamName.c_str(), &spec, &map);
    if (!c->stream) {
        throw PlatformError("Could not create the audio capture stream: " + c->server.lastError());
    }
    pa_stream_set_state_callback(
        c->stream, [](pa_stream*, void* server) { static_cast<PulseConnection*>(server)->signal(); },
        &c->server);
    pa_stream_set_read_callback(c->stream, Connection::onRead, c.get());
    c->timestamper.emplace(
        m_configuration.sampleRate, m_configuration.channels,
        [connection = c.get()](AudioSampleBuffer&& chunk) { connection->deliver(std::move(chunk)); });

    // The stream is connected by start(): a record stream created paused and resumed later reports, now
    // and then, the whole paused time as latency (PulseAudio 16), which would misplace its first sound.
    m_connection = std::move(c); // the connection object itself stays where it is; `lock` releases it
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
    std::string failure;
    {
        PulseConnection::Lock lock(c.server);
        c.timestamper->start(HostClock::nowNanoseconds());
        c.held.clear();
        c.timingFresh = false;

        const pa_sample_spec* spec = pa_stream_get_sample_spec(c.stream);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes); // (uint32_t)-1: the server's choice
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(
            static_cast<pa_usec_t>(AudioChunkTimestamper::kChunkSeconds * PA_USEC_PER_SEC), spec));
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(c.stream, m_sourceName.c_str(), &attributes, flags) < 0) {
            failure = "Could not record from \"" + m_sourceDescription + "\": " + c.server.lastError();
        } else if (!c.server.waitFor([&] {
                       const pa_stream_state_t state = pa_stream_get_state(c.stream);
                       return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                   })) {
            failure = "The sound server did not answer.";
        } else if (pa_stream_get_state(c.stream) != PA_STREAM_READY) {
            failure = "Could not record from \"" + m_sourceDescription + "\": " + c.server.lastError();
        } else {
            // Sound is timed once the server's timing has been fetched; what comes before is held.
            auto updated = [](pa_stream*, int, void* connection) {
                auto* self = static_cast<Connection*>(connection);
                self->timingFresh = true;
                self->server.signal();
            };
            if (!c.server.complete(pa_stream_update_timing_info(c.stream, updated, &c))) {
                failure = "The sound server did not answer.";
            }
        }
    }
    if (!failure.empty()) {
        throw PlatformError(failure);
    }
    m_started = true;
}

void AudioCaptureStream::stop() {
    m_delivering->store(false);
    // Disconnecting and joining the server thread: no chunk is read or handed over after this.
    m_connection.reset();
    // A chunk being handled on the queue right now finishes before stop() returns.
    if (m_queue && !m_queue->isCurrent()) {
        m_queue->drain();
    }
}

} // namespace qv
