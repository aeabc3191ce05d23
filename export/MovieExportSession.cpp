#include "export/MovieExportSession.h"

#include "media/AudioTrackDecoder.h"
#include "media/FfmpegHandles.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/MediaInput.h"
#include "media/MediaWriter.h"
#include "media/VideoTrackDecoder.h"

#include <algorithm>
#include <cmath>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qv {

namespace {

const char* muxerName(MovieExportSession::FileType type) {
    return type == MovieExportSession::FileType::mpeg4 ? "mp4" : "mov";
}

bool isPlayableStream(const AVStream* stream) {
    const AVMediaType kind = stream->codecpar->codec_type;
    return (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO) &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The output file of one conversion: closed (and left as written) when it goes away.
struct OutputFile {
    AVFormatContext* context = nullptr;
    bool headerWritten = false;

    ~OutputFile() {
        if (context) {
            if (context->pb) {
                avio_closep(&context->pb);
            }
            avformat_free_context(context);
        }
    }
};

void check(int rc, const std::string& what) {
    if (rc < 0) {
        throw MediaError(what + ": " + avErrorText(rc));
    }
}

void openOutput(OutputFile& out, MovieExportSession::FileType type) {
    check(avformat_alloc_output_context2(&out.context, nullptr, muxerName(type), nullptr),
          "Couldn't create the output file");
}

void startOutput(OutputFile& out, const std::filesystem::path& path) {
    AvOptions options;
    options.set("protocol_whitelist", "file");
    const std::string url = "file:" + path.string();
    const int rc = avio_open2(&out.context->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, options.slot());
    check(rc, "Couldn't create \"" + path.filename().string() + "\"");
    check(avformat_write_header(out.context, nullptr), "Couldn't start \"" + path.filename().string() + "\"");
    out.headerWritten = true;
}

void copyStreamDescription(const AVStream* in, AVStream* out) {
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    // Side data carries the display matrix (orientation) among others.
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        uint8_t* copy = av_stream_new_side_data(out, sd.type, sd.size);
        if (copy) {
            std::copy(sd.data, sd.data + sd.size, copy);
        }
    }
}

} // namespace

MovieExportSession::MovieExportSession(std::filesystem::path source)
    : m_source(std::move(source)) {
    m_duration = MediaAsset::open(m_source).durationSeconds();
}

MovieExportSession::~MovieExportSession() = default;

std::vector<MovieExportSession::FileType> MovieExportSession::supportedFileTypes() const {
    // Whatever cannot be copied is transcoded to H.264 and AAC, which both containers hold.
    return {FileType::quickTimeMovie, FileType::mpeg4};
}

bool MovieExportSession::copiesWithoutReencoding(FileType type) const {
    MediaInput input(m_source);
    const AVOutputFormat* format = av_guess_format(muxerName(type), nullptr, nullptr);
    for (unsigned i = 0; i < input.context()->nb_streams; ++i) {
        const AVStream* stream = input.context()->streams[i];
        if (isPlayableStream(stream) &&
            avformat_query_codec(format, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> MovieExportSession::errorDescription() const {
    std::lock_guard lock(m_lock);
    return m_error;
}

void MovieExportSession::run(const std::filesystem::path& output, FileType type) {
    m_status = Status::exporting;
    try {
        if (copiesWithoutReencoding(type)) {
            remux(output, type);
        } else {
            transcode(output, type);
        }
        m_progress = 1.0f;
        m_status = Status::completed;
    } catch (const std::exception& error) {
        {
            std::lock_guard lock(m_lock);
            m_error = error.what();
        }
        m_status = m_cancelRequested ? Status::cancelled : Status::failed;
    }
}

void MovieExportSession::remux(const std::filesystem::path& output, FileType type) {
    MediaInput input(m_source);
    AVFormatContext* in = input.context();
    OutputFile out;
    openOutput(out, type);
    std::map<int, int> streamMap; // input stream → output stream
    std::map<int, double> startSeconds;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* source = in->streams[i];
        if (!isPlayableStream(source)) {
            source->discard = AVDISCARD_ALL;
            continue;
        }
        AVStream* target = avformat_new_stream(out.context, nullptr);
        if (!target) {
            throw MediaError("Couldn't add a track to \"" + output.filename().string() + "\".");
        }
        check(avcodec_parameters_copy(target->codecpar, source->codecpar), "Couldn't copy a track");
        target->codecpar->codec_tag = 0; // let the output container choose its own tag
        copyStreamDescription(source, target);
        streamMap[static_cast<int>(i)] = target->index;
        startSeconds[static_cast<int>(i)] =
            source->start_time != AV_NOPTS_VALUE ? source->start_time * av_q2d(source->time_base) : 0.0;
    }
    if (streamMap.empty()) {
        throw MediaError("\"" + m_source.filename().string() + "\" has no audio or video to export.");
    }
    startOutput(out, output);

    const AvPacketPtr packetHandle(av_packet_alloc());
    if (!packetHandle) {
        throw MediaError("Out of memory.");
    }
    AVPacket* packet = packetHandle.get();
    double written = 0;
    for (;;) {
        if (m_cancelRequested) {
            throw MediaError("Export was cancelled.");
        }
        // A file cut off mid-write ends at its last whole sample.
        if (!input.readPacket(packet, "Couldn't read")) {
            break;
        }
        const auto mapped = streamMap.find(packet->stream_index);
        if (mapped == streamMap.end()) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream* source = in->streams[packet->stream_index];
        AVStream* target = out.context->streams[mapped->second];
        if (packet->pts != AV_NOPTS_VALUE && m_duration > 0) {
            const double end =
                (packet->pts + std::max<int64_t>(packet->duration, 0)) * av_q2d(source->time_base) -
                startSeconds[packet->stream_index];
            written = std::max(written, end);
            m_progress = static_cast<float>(std::clamp(written / m_duration, 0.0, 1.0));
        }
        av_packet_rescale_ts(packet, source->time_base, target->time_base);
        packet->stream_index = target->index;
        packet->pos = -1;
        check(av_interleaved_write_frame(out.context, packet),
              "Couldn't write \"" + output.filename().string() + "\"");
    }
    check(av_write_trailer(out.context), "Couldn't finish \"" + output.filename().string() + "\"");
}

void MovieExportSession::transcode(const std::filesystem::path& output, FileType type) {
    // Decoded by our readers, encoded by the media writer: H.264 (even size) and 48 kHz stereo AAC.
    const MediaAsset asset = MediaAsset::open(m_source);
    MediaWriter writer(output,
                       type == FileType::mpeg4 ? MediaFileType::MPEG4 : MediaFileType::QuickTimeMovie);

    struct VideoSide {
        std::unique_ptr<VideoTrackDecoder> decoder;
        int track = -1;
        std::optional<DecodedVideoFrame> pending;
        double lastTime = -1;
        bool done = false;
    };
    struct AudioSide {
        std::unique_ptr<AudioTrackDecoder> decoder;
        int track = -1;
        int64_t position = 0;
        int64_t end = 0;
    };
    std::vector<VideoSide> videos;
    std::vector<AudioSide> audios;
    for (const MediaTrackInfo& info : asset.tracks()) {
        if (info.kind == MediaKind::video) {
            VideoSide side;
            side.decoder = std::make_unique<VideoTrackDecoder>(m_source, info.streamIndex);
            VideoTrackSettings settings;
            settings.codec = VideoCodec::H264;
            settings.width = std::max(2, info.width & ~1);
            settings.height = std::max(2, info.height & ~1);
            settings.expectedFrameRate = info.nominalFrameRate > 0 ? info.nominalFrameRate : 30;
            side.track = writer.addVideoTrack(settings);
            videos.push_back(std::move(side));
        } else {
            AudioSide side;
            side.decoder = std::make_unique<AudioTrackDecoder>(m_source, info.streamIndex);
            side.track = writer.addAudioTrack(AudioTrackSettings{});
            const double seconds = info.durationSeconds > 0 ? info.durationSeconds : m_duration;
            side.end = std::llround(seconds * AudioTrackDecoder::kSampleRate);
            audios.push_back(std::move(side));
        }
    }
    if (videos.empty() && audios.empty()) {
        throw MediaError("\"" + m_source.filename().string() + "\" has no audio or video to export.");
    }
    writer.startWriting();
    writer.startSession(MediaTime::zero());
    auto failed = [&writer](const char* what) {
        const std::string reason = writer.errorDescription();
        return MediaError(std::string(what) + (reason.empty() ? "" : ": " + reason));
    };

    // One second of every track at a time, so the tracks stay interleaved in the file.
    constexpr int64_t kChunk = 4800;
    std::vector<float> left(kChunk), right(kChunk);
    AudioSampleBuffer buffer;
    for (double until = 1.0;; until += 1.0) {
        if (m_cancelRequested) {
            writer.cancel();
            throw MediaError("Export was cancelled.");
        }
        bool more = false;
        for (VideoSide& side : videos) {
            while (!side.done) {
                if (!side.pending) {
                    side.pending = side.decoder->nextFrame();
                    if (!side.pending) {
                        side.done = true;
                        break;
                    }
                }
                if (side.pending->sourceSeconds >= until) {
                    break;
                }
                // Frames at or before the previous time (a damaged stream) are dropped.
                if (side.pending->sourceSeconds > side.lastTime) {
                    const MediaTime time = MediaTime::fromSeconds(side.pending->sourceSeconds, 1'000'000);
                    if (!writer.appendVideo(side.track, *side.pending->pixels, time)) {
                        throw failed("Couldn't encode the video");
                    }
                    side.lastTime = side.pending->sourceSeconds;
                }
                side.pending.reset();
            }
            more = more || !side.done;
        }
        for (AudioSide& side : audios) {
            const int64_t stop =
                std::min<int64_t>(side.end, std::llround(until * AudioTrackDecoder::kSampleRate));
            while (side.position < stop) {
                const int64_t n = std::min(kChunk, stop - side.position);
                side.decoder->read(side.position, left.data(), right.data(), static_cast<size_t>(n));
                buffer.format = AudioSampleFormat::Float32;
                buffer.sampleRate = AudioTrackDecoder::kSampleRate;
                buffer.channels = 2;
                buffer.presentationTime = MediaTime(side.position, AudioTrackDecoder::kSampleRate);
                buffer.bytes.resize(static_cast<size_t>(n) * 2 * sizeof(float));
                auto* out = reinterpret_cast<float*>(buffer.bytes.data());
                for (int64_t i = 0; i < n; ++i) {
                    out[2 * i] = left[static_cast<size_t>(i)];
                    out[2 * i + 1] = right[static_cast<size_t>(i)];
                }
                if (!writer.appendAudio(side.track, buffer)) {
                    throw failed("Couldn't encode the audio");
                }
                side.position += n;
            }
            more = more || side.position < side.end;
        }
        if (m_duration > 0) {
            m_progress = static_cast<float>(std::clamp(until / m_duration, 0.0, 0.99));
        }
        if (!more) {
            break;
        }
    }
    writer.finish();
}

} // namespace qv
