#include "pulse/PulseAudioOutput.h"

#include "platform/PlatformError.h"
#include "pulse/PulseConnection.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int64_t kBytesPerFrame = AudioOutput::kChannels * static_cast<int64_t>(sizeof(float));

// Wakes the thread waiting for a stream operation (PulseConnection::complete).
void operationDone(pa_stream*, int, void* server) {
    static_cast<PulseConnection*>(server)->signal();
}

} // namespace

struct PulseAudioOutput::Stream {
    PulseConnection server;
    pa_stream* stream = nullptr;
    // Where the current run starts on the stream's byte timeline, and how much of it was written.
    int64_t runStartBytes = 0;
    int64_t runWrittenBytes = 0;
    int64_t lastPlayedFrames = 0;
    bool paused = true;

    ~Stream() {
        PulseConnection::Lock lock(server);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    bool ready() const { return stream && pa_stream_get_state(stream) == PA_STREAM_READY; }
};

PulseAudioOutput::PulseAudioOutput(const std::string& sinkName, int bufferMilliseconds,
                                   const std::string& streamName)
    : m_stream(std::make_unique<Stream>()) {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kSampleRate;
    spec.channels = kChannels;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    s.stream = pa_stream_new(s.server.context(), streamName.c_str(), &spec, &map);
    if (!s.stream) {
        throw PlatformError("Could not create the sound playback stream: " + s.server.lastError());
    }
    pa_stream_set_state_callback(
        s.stream, [](pa_stream*, void* server) { static_cast<PulseConnection*>(server)->signal(); },
        &s.server);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::clamp(bufferMilliseconds, 10, 500)) * 1000, &spec));
    // Playback starts (and resumes after running dry) once half the buffer is filled: the server's default,
    // the whole buffer, is never reached by a writer that tops it up in pieces.
    attributes.prebuf = attributes.tlength / 2;
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(s.stream, sinkName.empty() ? nullptr : sinkName.c_str(), &attributes,
                                   flags, nullptr, nullptr) < 0) {
        throw PlatformError("Could not start sound playback: " + s.server.lastError());
    }
    if (!s.server.waitFor([&] {
            const pa_stream_state_t state = pa_stream_get_state(s.stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        })) {
        throw PlatformError("The sound server did not answer.");
    }
    if (!s.ready()) {
        throw PlatformError("Could not start sound playback: " + s.server.lastError());
    }
    if (const char* name = pa_stream_get_device_name(s.stream)) {
        m_sinkName = name;
    }
}

PulseAudioOutput::~PulseAudioOutput() = default;

size_t PulseAudioOutput::writableFrames() {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    if (!s.ready()) {
        return 0;
    }
    const size_t bytes = pa_stream_writable_size(s.stream);
    return bytes == static_cast<size_t>(-1) ? 0 : bytes / kBytesPerFrame;
}

size_t PulseAudioOutput::write(const float* interleaved, size_t frames) {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    if (!s.ready()) {
        return 0;
    }
    const size_t writable = pa_stream_writable_size(s.stream);
    if (writable == static_cast<size_t>(-1)) {
        return 0;
    }
    const size_t taken = std::min(frames, writable / kBytesPerFrame);
    if (taken == 0) {
        return 0;
    }
    if (pa_stream_write(s.stream, interleaved, taken * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return 0;
    }
    s.runWrittenBytes += static_cast<int64_t>(taken) * kBytesPerFrame;
    return taken;
}

void PulseAudioOutput::flush() {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    if (!s.ready()) {
        return;
    }
    // The flush moves the server's write index back to its read index; the timing update that follows it
    // reports where that is, which is where the next run starts.
    s.server.complete(pa_stream_flush(s.stream, operationDone, &s.server));
    s.server.complete(pa_stream_update_timing_info(s.stream, operationDone, &s.server));
    const pa_timing_info* timing = pa_stream_get_timing_info(s.stream);
    if (timing && timing->write_index_corrupt == 0) {
        s.runStartBytes = timing->write_index;
    }
    s.runWrittenBytes = 0;
    s.lastPlayedFrames = 0;
}

void PulseAudioOutput::setPaused(bool paused) {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    if (!s.ready() || paused == s.paused) {
        return;
    }
    s.server.complete(pa_stream_cork(s.stream, paused ? 1 : 0, operationDone, &s.server));
    s.paused = paused;
}

int64_t PulseAudioOutput::playedFrames() {
    Stream& s = *m_stream;
    PulseConnection::Lock lock(s.server);
    if (!s.ready()) {
        return s.lastPlayedFrames;
    }
    pa_usec_t now = 0;
    if (pa_stream_get_time(s.stream, &now) < 0) {
        return s.lastPlayedFrames; // no timing report yet
    }
    // The stream time is the playing position on the stream's byte timeline, the sink's latency taken off.
    const int64_t heardBytes = static_cast<int64_t>(now) * kSampleRate / 1'000'000 * kBytesPerFrame;
    const int64_t inRun = std::clamp<int64_t>(heardBytes - s.runStartBytes, 0, s.runWrittenBytes);
    s.lastPlayedFrames = std::max(s.lastPlayedFrames, inRun / kBytesPerFrame);
    return s.lastPlayedFrames;
}

} // namespace qv
