#include "platform/MediaInput.h"

#include "platform/MediaError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace qv {

MediaInput::MediaInput(const std::filesystem::path& path, const std::string& demuxer)
    : m_path(path) {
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

} // namespace qv
