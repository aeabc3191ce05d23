#include "media/AudioTrackDecoder.h"

#include "media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace qv {

namespace {
// Decoding starts this many samples before a sought position so the codec's overlap has settled.
constexpr int64_t kPreRoll = 4096;
// Timestamps that differ from the running sample count by less than this are taken as continuous.
constexpr int64_t kContinuitySlack = 32;
} // namespace

AudioTrackDecoder::AudioTrackDecoder(const std::filesystem::path& path, int streamIndex)
    : m_input(path)
    , m_streamIndex(streamIndex) {
    m_codec = m_input.openDecoder(streamIndex, MediaKind::audio);
    m_timeBase = av_q2d(m_input.stream(streamIndex)->time_base);
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame) {
        throw MediaError("Out of memory opening the audio of \"" + path.filename().string() + "\".");
    }
}

AudioTrackDecoder::~AudioTrackDecoder() = default;

void AudioTrackDecoder::seekTo(int64_t position) {
    const int64_t from = std::max<int64_t>(0, position - kPreRoll);
    const auto ts = static_cast<int64_t>(std::floor(static_cast<double>(from) / kSampleRate / m_timeBase));
    av_seek_frame(m_input.context(), m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_codec.get());
    m_swr.reset();
    m_draining = false;
    m_ended = false;
    m_haveBuffered = false;
    m_left.clear();
    m_right.clear();
    m_positioned = true;
}

void AudioTrackDecoder::append(const float* left, const float* right, size_t count, int64_t position) {
    if (!m_haveBuffered) {
        m_haveBuffered = true;
        m_bufferStart = position;
        m_left.clear();
        m_right.clear();
    }
    const int64_t end = m_bufferStart + static_cast<int64_t>(m_left.size());
    if (position > end + kContinuitySlack) {
        // A gap in the file: it plays as silence.
        m_left.resize(m_left.size() + static_cast<size_t>(position - end), 0.0f);
        m_right.resize(m_right.size() + static_cast<size_t>(position - end), 0.0f);
    } else if (position < end - kContinuitySlack) {
        const auto overlap =
            static_cast<size_t>(std::min<int64_t>(end - position, static_cast<int64_t>(count)));
        left += overlap;
        right += overlap;
        count -= overlap;
    }
    m_left.insert(m_left.end(), left, left + count);
    m_right.insert(m_right.end(), right, right + count);
}

bool AudioTrackDecoder::decodeMore() {
    if (m_ended) {
        return false;
    }
    const std::string name = m_input.path().filename().string();
    for (;;) {
        int rc = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (rc == 0) {
            if (!m_swr) {
                AVChannelLayout in{};
                if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    av_channel_layout_default(&in, m_frame->ch_layout.nb_channels);
                } else {
                    av_channel_layout_copy(&in, &m_frame->ch_layout);
                }
                m_monoSource = in.nb_channels == 1;
                AVChannelLayout out{};
                av_channel_layout_default(&out, m_monoSource ? 1 : 2);
                SwrContext* swr = nullptr;
                rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLTP, kSampleRate, &in,
                                         static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate,
                                         0, nullptr);
                av_channel_layout_uninit(&in);
                av_channel_layout_uninit(&out);
                m_swr.reset(swr);
                if (rc < 0 || swr_init(m_swr.get()) < 0) {
                    m_swr.reset();
                    av_frame_unref(m_frame.get());
                    throw MediaError("Couldn't convert the audio of \"" + name + "\".");
                }
            }
            int64_t ts = m_frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) {
                ts = m_frame->pts;
            }
            const int64_t delay = swr_get_delay(m_swr.get(), kSampleRate);
            int64_t position = m_bufferStart + static_cast<int64_t>(m_left.size()) + delay;
            if (ts != AV_NOPTS_VALUE) {
                position = std::llround(ts * m_timeBase * kSampleRate);
            }
            const int capacity = swr_get_out_samples(m_swr.get(), m_frame->nb_samples) + 16;
            m_scratch.resize(static_cast<size_t>(capacity) * 2);
            uint8_t* out[2] = {reinterpret_cast<uint8_t*>(m_scratch.data()),
                               reinterpret_cast<uint8_t*>(m_scratch.data() + capacity)};
            const int produced =
                swr_convert(m_swr.get(), out, capacity, const_cast<const uint8_t**>(m_frame->extended_data),
                            m_frame->nb_samples);
            av_frame_unref(m_frame.get());
            if (produced < 0) {
                throw MediaError("Couldn't convert the audio of \"" + name + "\".");
            }
            const float* left = m_scratch.data();
            const float* right = m_monoSource ? left : m_scratch.data() + capacity;
            append(left, right, static_cast<size_t>(produced), position - delay);
            return true;
        }
        if (rc == AVERROR_EOF) {
            m_ended = true;
            if (m_swr) {
                // What the resampler still holds belongs at the end.
                const int capacity = 4096;
                m_scratch.resize(static_cast<size_t>(capacity) * 2);
                uint8_t* out[2] = {reinterpret_cast<uint8_t*>(m_scratch.data()),
                                   reinterpret_cast<uint8_t*>(m_scratch.data() + capacity)};
                const int produced = swr_convert(m_swr.get(), out, capacity, nullptr, 0);
                if (produced > 0 && m_haveBuffered) {
                    const float* left = m_scratch.data();
                    const float* right = m_monoSource ? left : m_scratch.data() + capacity;
                    append(left, right, static_cast<size_t>(produced),
                           m_bufferStart + static_cast<int64_t>(m_left.size()));
                    return true;
                }
            }
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            throw MediaError("Couldn't decode the audio of \"" + name + "\": " + avErrorText(rc));
        }
        if (m_draining) {
            m_ended = true;
            return false;
        }
        if (!m_input.sendNextPacket(m_codec.get(), m_streamIndex, m_packet.get(), MediaKind::audio)) {
            m_draining = true;
        }
    }
}

void AudioTrackDecoder::read(int64_t position, float* left, float* right, size_t count) {
    if (!m_positioned || position != m_nextRead) {
        seekTo(position);
    }
    m_nextRead = position + static_cast<int64_t>(count);
    size_t done = 0;
    while (done < count) {
        const int64_t p = position + static_cast<int64_t>(done);
        const size_t want = count - done;
        if (m_haveBuffered) {
            const int64_t end = m_bufferStart + static_cast<int64_t>(m_left.size());
            if (p >= end) {
                // Everything buffered lies before the position: drop it, keep the count of where it ended.
                m_left.clear();
                m_right.clear();
                m_bufferStart = end;
            } else if (m_bufferStart < p) {
                const auto drop = static_cast<size_t>(p - m_bufferStart);
                m_left.erase(m_left.begin(), m_left.begin() + static_cast<std::ptrdiff_t>(drop));
                m_right.erase(m_right.begin(), m_right.begin() + static_cast<std::ptrdiff_t>(drop));
                m_bufferStart = p;
            }
            if (!m_left.empty()) {
                if (m_bufferStart > p) {
                    const auto n =
                        static_cast<size_t>(std::min<int64_t>(m_bufferStart - p, static_cast<int64_t>(want)));
                    std::fill_n(left + done, n, 0.0f);
                    std::fill_n(right + done, n, 0.0f);
                    done += n;
                    continue;
                }
                const size_t n = std::min(want, m_left.size());
                std::memcpy(left + done, m_left.data(), n * sizeof(float));
                std::memcpy(right + done, m_right.data(), n * sizeof(float));
                m_left.erase(m_left.begin(), m_left.begin() + static_cast<std::ptrdiff_t>(n));
                m_right.erase(m_right.begin(), m_right.begin() + static_cast<std::ptrdiff_t>(n));
                m_bufferStart += static_cast<int64_t>(n);
                done += n;
                continue;
            }
        }
        if (!decodeMore()) {
            std::fill_n(left + done, want, 0.0f);
            std::fill_n(right + done, want, 0.0f);
            done = count;
        }
    }
}

} // namespace qv
