#include "media/MediaInput.h"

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
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Absolute or relative references to other files inside a movie are never followed.
    av_dict_set(&options, "enable_drefs", "0", 0);
    // The "file:" prefix keeps a colon in a folder name from being read as a protocol name.
    const std::string url = "file:" + path.string();
    int rc = avformat_open_input(&m_context, url.c_str(), format, &options);
    av_dict_free(&options);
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

AVCodecContext* MediaInput::openDecoder(int streamIndex, MediaKind kind, int threadCount) {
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
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        throw MediaError("Out of memory opening the " + what + " of \"" + name + "\".");
    }
    int rc = avcodec_parameters_to_context(context, track->codecpar);
    if (rc >= 0) {
        context->thread_count = threadCount;
        context->pkt_timebase = track->time_base;
        rc = avcodec_open2(context, codec, nullptr);
    }
    if (rc < 0) {
        avcodec_free_context(&context);
        throw MediaError("Couldn't decode the " + what + " of \"" + name + "\": " + avErrorText(rc));
    }
    return context;
}

} // namespace qv
