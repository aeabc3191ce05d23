#include "media/AudioWaveform.h"

#include "media/FfmpegHandles.h"

#include "media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qv {

namespace {

struct DecodeState {
    AvCodecContextPtr codec;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    std::vector<int16_t> out;
    int channels = 0;

    ~DecodeState() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

} // namespace

bool decodeInt16Samples(const std::filesystem::path& audioFile,
                        const std::function<void(const int16_t* samples, size_t count)>& consume) {
    try {
        MediaInput input(audioFile);
        AVFormatContext* format = input.context();
        int streamIndex = -1;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                streamIndex = static_cast<int>(i);
                break;
            }
        }
        if (streamIndex < 0) {
            return false;
        }
        DecodeState s;
        s.codec = input.openDecoder(streamIndex, MediaKind::audio);
        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();
        if (!s.packet || !s.frame) {
            return false;
        }

        auto convert = [&](const AVFrame* frame) {
            if (!s.swr) {
                AVChannelLayout layout{};
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
                } else {
                    av_channel_layout_copy(&layout, &frame->ch_layout);
                }
                s.channels = layout.nb_channels;
                const int rc = swr_alloc_set_opts2(&s.swr, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                                   &layout, static_cast<AVSampleFormat>(frame->format),
                                                   frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&layout);
                if (rc < 0 || swr_init(s.swr) < 0 || s.channels <= 0) {
                    swr_free(&s.swr);
                    return false;
                }
            }
            const int capacity = swr_get_out_samples(s.swr, frame ? frame->nb_samples : 0) + 16;
            s.out.resize(static_cast<size_t>(capacity) * static_cast<size_t>(s.channels));
            uint8_t* out[] = {reinterpret_cast<uint8_t*>(s.out.data())};
            const int produced =
                frame ? swr_convert(s.swr, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples)
                      : swr_convert(s.swr, out, capacity, nullptr, 0);
            if (produced > 0) {
                consume(s.out.data(), static_cast<size_t>(produced) * static_cast<size_t>(s.channels));
            }
            return true;
        };
        auto drain = [&] {
            for (;;) {
                const int rc = avcodec_receive_frame(s.codec.get(), s.frame);
                if (rc < 0) {
                    return;
                }
                const bool ok = convert(s.frame);
                av_frame_unref(s.frame);
                if (!ok) {
                    return;
                }
            }
        };
        // The waveform shows what can be read: a read failure ends it like the end of the file.
        const auto readPacket = [&] {
            try {
                return input.readPacket(s.packet, "Couldn't read the audio of");
            } catch (const std::exception&) {
                return false;
            }
        };
        while (readPacket()) {
            if (s.packet->stream_index == streamIndex) {
                avcodec_send_packet(s.codec.get(), s.packet); // a damaged packet is skipped
                drain();
            }
            av_packet_unref(s.packet);
        }
        avcodec_send_packet(s.codec.get(), nullptr);
        drain();
        if (s.swr) {
            convert(nullptr);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<float> waveformOfFile(const std::filesystem::path& audioFile, int count) {
    if (count <= 0) {
        return {};
    }
    // First pass: how many samples there are, so that each share can be filled on the second pass.
    int64_t total = 0;
    if (!decodeInt16Samples(audioFile, [&](const int16_t*, size_t n) { total += static_cast<int64_t>(n); }) ||
        total <= 0) {
        return {};
    }
    const auto buckets = static_cast<size_t>(count);
    const double perBucket = std::max(1.0, static_cast<double>(total) / static_cast<double>(count));
    std::vector<float> peaks(buckets, 0.0f);
    int64_t index = 0;
    const bool decoded = decodeInt16Samples(audioFile, [&](const int16_t* samples, size_t n) {
        for (size_t i = 0; i < n; ++i, ++index) {
            const auto bucket =
                std::min(buckets - 1, static_cast<size_t>(static_cast<double>(index) / perBucket));
            const float value = std::abs(static_cast<float>(samples[i]) / 32768.0f);
            if (value > peaks[bucket]) {
                peaks[bucket] = value;
            }
        }
    });
    if (!decoded) {
        return {};
    }
    const float loudest = *std::max_element(peaks.begin(), peaks.end());
    if (loudest > 0) {
        for (float& value : peaks) {
            value /= loudest;
        }
    }
    return peaks;
}

std::vector<float> loadWaveformSamples(const std::filesystem::path& sessionDirectory, int count) {
    // System audio is often silent while the microphone holds speech: the first file with any sound
    // in it is drawn, else the first that could be read (a flat line).
    std::vector<float> silent;
    for (const char* name : {"system-audio.m4a", "mic.m4a"}) {
        const auto file = sessionDirectory / name;
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            continue;
        }
        std::vector<float> values = waveformOfFile(file, count);
        if (std::any_of(values.begin(), values.end(), [](float v) { return v > 0; })) {
            return values;
        }
        if (silent.empty()) {
            silent = std::move(values);
        }
    }
    return silent;
}

} // namespace qv
