#include "media/MediaInput.h"

#include "media/FfmpegHandles.h"
#include "media/LibraryLog.h"
#include "media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace qv {

MediaInput::MediaInput(const std::filesystem::path& path, const std::string& demuxer)
    : m_path(path) {
    routeLibraryLogs();
    const AVInputFormat* format = av_find_input_format(demuxer.c_str());
    if (!format) {
        throw MediaError("The media reader \"" + demuxer + "\" is not available.");
    }
    AvOptions options;
    options.set("protocol_whitelist", "file");
    // Absolute or relative references to other files inside a movie are never followed.
    options.set("enable_drefs", "0");
    // The "file:" prefix keeps a colon in a folder name from being read as a protocol name.
    const std::string url = "file:" + path.string();
    int rc = avformat_open_input(&m_context, url.c_str(), format, options.slot());
    if (rc < 0) {
        m_context = nullptr;
        throw MediaError("Couldn't open \"" + path.filename().string() + "\": " + avErrorText(rc));
    }
    rc = avformat_find_stream_info(m_context, nullptr);
    if (rc < 0) {
        avformat_close_input(&m_context);
        throw MediaError("Couldn't read \"" + path.filename().string() + "\": " + avErrorText(rc));
    }
}

MediaInput::~MediaInput() {
    if (m_context) {
        avformat_close_input(&m_context);
    }
}

AVStream* MediaInput::stream(int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= m_context->nb_streams) {
        return nullptr;
    }
    return m_context->streams[index];
}

AvCodecContextPtr MediaInput::openDecoder(int streamIndex, MediaKind kind, int threadCount) {
    const bool audio = kind == MediaKind::audio;
    const std::string what = audio ? "audio" : "video";
    const std::string name = m_path.filename().string();
    AVStream* track = stream(streamIndex);
    if (!track || track->codecpar->codec_type != (audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO)) {
        throw MediaError("\"" + name + "\" has no " + what + " track " + std::to_string(streamIndex) + ".");
    }
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        m_context->streams[i]->discard =
            static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVCodec* codec = avcodec_find_decoder(track->codecpar->codec_id);
    if (!codec) {
        throw MediaError("No decoder for the " + what + " of \"" + name + "\".");
    }
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        throw MediaError("Out of memory opening the " + what + " of \"" + name + "\".");
    }
    int rc = avcodec_parameters_to_context(context.get(), track->codecpar);
    if (rc >= 0) {
        context->thread_count = threadCount;
        context->pkt_timebase = track->time_base;
        rc = avcodec_open2(context.get(), codec, nullptr);
    }
    if (rc < 0) {
        throw MediaError("Couldn't decode the " + what + " of \"" + name + "\": " + avErrorText(rc));
    }
    return context;
}

bool MediaInput::sendNextPacket(AVCodecContext* decoder, int streamIndex, AVPacket* packet, MediaKind kind) {
    const char* what = kind == MediaKind::audio ? "audio" : "video";
    for (;;) {
        int rc = av_read_frame(m_context, packet);
        if (rc < 0) {
            if (rc != AVERROR_EOF && !(m_context->pb && avio_feof(m_context->pb))) {
                throw MediaError(std::string("Couldn't read the ") + what + " of \"" +
                                 m_path.filename().string() + "\": " + avErrorText(rc));
            }
            avcodec_send_packet(decoder, nullptr);
            return false;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        rc = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
            throw MediaError(std::string("Couldn't decode the ") + what + " of \"" +
                             m_path.filename().string() + "\": " + avErrorText(rc));
        }
        return true;
    }
}

} // namespace qv
