#include "media/MediaInput.h"

#include "media/FfmpegHandles.h"
#include "media/LibraryLog.h"
#include "media/MediaError.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace qv {

namespace {

// For an ISO media file that ends inside one of its top-level boxes: where the last box before it ends.
// None when the boxes fill the file exactly, or its first box cannot be read.
std::optional<int64_t> wholeBoxesLength(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    if (!in || ec) {
        return std::nullopt;
    }
    int64_t offset = 0;
    while (offset + 8 <= size) {
        unsigned char header[16];
        in.seekg(offset);
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            break;
        }
        uint64_t length = 0;
        for (int i = 0; i < 4; ++i) {
            length = (length << 8) | header[i];
        }
        if (length == 1) {
            if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) {
                break;
            }
            length = 0;
            for (int i = 8; i < 16; ++i) {
                length = (length << 8) | header[i];
            }
        } else if (length == 0) {
            return std::nullopt; // the last box, running to the end of the file
        }
        if (length < 8 || length > static_cast<uint64_t>(size - offset)) {
            break;
        }
        offset += static_cast<int64_t>(length);
    }
    if (offset == size || offset == 0) {
        return std::nullopt;
    }
    return offset;
}

} // namespace

MediaInput::MediaInput(const std::filesystem::path& path, const std::string& demuxer)
    : m_path(path) {
    routeLibraryLogs();
    const AVInputFormat* format = av_find_input_format(demuxer.c_str());
    if (!format) {
        throw MediaError("The media reader \"" + demuxer + "\" is not available.");
    }
    // Only a regular file is opened: a FIFO would block the open until a writer comes, and a device
    // (a link to /dev/zero in a recording's place) would be read without end.
    std::error_code status;
    if (std::filesystem::exists(path, status) && !std::filesystem::is_regular_file(path, status)) {
        throw MediaError("Couldn't open \"" + path.filename().string() + "\": it is not a regular file.");
    }
    const auto open = [&](const std::string& url, const char* protocols) {
        AvOptions options;
        options.set("protocol_whitelist", protocols);
        // Absolute or relative references to other files inside a movie are never followed.
        options.set("enable_drefs", "0");
        const int result = avformat_open_input(&m_context, url.c_str(), format, options.slot());
        if (result < 0) {
            m_context = nullptr;
        }
        return result;
    };
    // The "file:" prefix keeps a colon in a folder name from being read as a protocol name.
    int rc = open("file:" + path.string(), "file");
    if (rc < 0 && demuxer == "mov") {
        // A movie cut off inside the header of a fragment can fail to open as a whole; what lies before
        // that fragment is opened instead (the file as it was before the fragment was begun).
        if (const auto whole = wholeBoxesLength(path)) {
            const std::string view =
                "subfile,,start,0,end," + std::to_string(*whole) + ",,:file:" + path.string();
            if (open(view, "subfile,file") >= 0) {
                rc = 0;
                logMessage(LogLevel::warning, "media",
                           "\"" + path.filename().string() + "\" is cut off inside a box: read up to byte " +
                               std::to_string(*whole));
            }
        }
    }
    if (rc < 0) {
        throw MediaError("Couldn't open \"" + path.filename().string() + "\": " + avErrorText(rc));
    }
    rc = avformat_find_stream_info(m_context, nullptr);
    if (rc < 0) {
        avformat_close_input(&m_context);
        throw MediaError("Couldn't read \"" + path.filename().string() + "\": " + avErrorText(rc));
    }
    // The index of a movie (its header, or the header of each fragment) is read whole when it is opened;
    // a sample it places beyond the end of the file means the file was cut off.
    m_fileSize = m_context->pb ? avio_size(m_context->pb) : -1;
    for (unsigned i = 0; m_fileSize >= 0 && i < m_context->nb_streams && !m_cutOffTail; ++i) {
        AVStream* track = m_context->streams[i];
        const int count = avformat_index_get_entries_count(track);
        for (int k = count - 1; k >= 0 && !m_cutOffTail; --k) {
            const AVIndexEntry* entry = avformat_index_get_entry(track, k);
            m_cutOffTail = entry && entry->pos + entry->size > m_fileSize;
        }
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

namespace {

// Whether `packet` holds its whole sample in a file of `fileSize` bytes. Only a packet that reaches the
// end of the file can be short (the demuxer returns what it could read of a cut-off sample): its index
// entry says how long the sample is.
bool isWhole(const AVPacket* packet, AVStream* track, int64_t fileSize) {
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
        return false;
    }
    if (packet->pos < 0 || packet->pos + packet->size < fileSize) {
        return packet->pos < 0 || packet->pos + packet->size <= fileSize;
    }
    const int count = avformat_index_get_entries_count(track);
    for (int k = count - 1; k >= 0; --k) {
        const AVIndexEntry* entry = avformat_index_get_entry(track, k);
        if (entry && entry->pos == packet->pos) {
            return entry->size == packet->size;
        }
    }
    return false;
}

} // namespace

void MediaInput::noteCutOff() {
    if (!m_cutOffNoted) {
        m_cutOffNoted = true;
        logMessage(LogLevel::warning, "media",
                   "\"" + m_path.filename().string() +
                       "\" is cut off: reading ends at its last whole sample, the rest is missing");
    }
}

bool MediaInput::readPacket(AVPacket* packet, const std::string& failure) {
    const int rc = av_read_frame(m_context, packet);
    if (rc < 0) {
        if (rc == AVERROR_EOF || (m_context->pb && avio_feof(m_context->pb))) {
            return false;
        }
        if (m_cutOffTail) {
            noteCutOff();
            return false;
        }
        throw MediaError(failure + " \"" + m_path.filename().string() + "\": " + avErrorText(rc));
    }
    if (m_cutOffTail && !isWhole(packet, m_context->streams[packet->stream_index], m_fileSize)) {
        av_packet_unref(packet);
        noteCutOff();
        return false;
    }
    return true;
}

MediaInput::CutInIndex MediaInput::cutInIndex(AVStream* track) const {
    CutInIndex cut;
    const int count = avformat_index_get_entries_count(track);
    while (cut.firstCut < count) {
        const AVIndexEntry* entry = avformat_index_get_entry(track, cut.firstCut);
        if (!entry || entry->pos + entry->size > m_fileSize) {
            break;
        }
        if (entry->flags & AVINDEX_KEYFRAME) {
            cut.lastKey = cut.firstCut;
        }
        ++cut.firstCut;
    }
    return cut;
}

std::optional<double> MediaInput::lastWholeKeyFrameSeconds(int streamIndex) const {
    AVStream* track = stream(streamIndex);
    if (!track || !m_cutOffTail) {
        return std::nullopt;
    }
    const CutInIndex cut = cutInIndex(track);
    if (cut.firstCut == avformat_index_get_entries_count(track) || cut.lastKey < 0) {
        return std::nullopt;
    }
    return avformat_index_get_entry(track, cut.lastKey)->timestamp * av_q2d(track->time_base);
}

MediaInput::WholeSamples MediaInput::wholeSamplesOf(int streamIndex) {
    WholeSamples result;
    AVStream* track = stream(streamIndex);
    if (!track || !m_cutOffTail) {
        return result;
    }
    const CutInIndex cut = cutInIndex(track);
    if (cut.firstCut == avformat_index_get_entries_count(track)) {
        return result;
    }
    result.cut = true;
    if (cut.firstCut == 0) {
        return result;
    }
    // Sample times come from the packets (the index holds decode times): read from the last key frame
    // before the cut up to the cut.
    const int key = std::max(cut.lastKey, 0);
    std::vector<AVDiscard> discards;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        discards.push_back(m_context->streams[i]->discard);
        m_context->streams[i]->discard =
            static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (av_seek_frame(m_context, streamIndex, avformat_index_get_entry(track, key)->timestamp,
                      AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(m_context, streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    }
    // A sample lasts until the next one begins, as the index says: the last whole one until the time of
    // the first that is cut.
    const int64_t cutTime = avformat_index_get_entry(track, cut.firstCut)->timestamp;
    AvPacketPtr packet(av_packet_alloc());
    int64_t end = AV_NOPTS_VALUE;
    std::optional<std::array<int64_t, 3>> previous; // pts, dts, duration
    const auto endAt = [&](int64_t sampleEnd) {
        end = end == AV_NOPTS_VALUE ? sampleEnd : std::max(end, sampleEnd);
    };
    while (packet && av_read_frame(m_context, packet.get()) >= 0) {
        const bool whole = isWhole(packet.get(), track, m_fileSize);
        if (whole && packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE) {
            if (previous) {
                const auto [pts, dts, duration] = *previous;
                endAt(pts + (packet->dts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE ? packet->dts - dts
                                                                                    : duration));
            }
            previous = {packet->pts, packet->dts, std::max<int64_t>(packet->duration, 0)};
        }
        av_packet_unref(packet.get());
        if (!whole) {
            break;
        }
    }
    if (previous) {
        const auto [pts, dts, duration] = *previous;
        endAt(pts + (dts != AV_NOPTS_VALUE && cutTime > dts ? cutTime - dts : duration));
    }
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        m_context->streams[i]->discard = discards[i];
    }
    if (end != AV_NOPTS_VALUE) {
        result.end = end * av_q2d(track->time_base);
    }
    return result;
}

bool MediaInput::sendNextPacket(AVCodecContext* decoder, int streamIndex, AVPacket* packet, MediaKind kind) {
    const char* what = kind == MediaKind::audio ? "audio" : "video";
    const std::string failure = std::string("Couldn't read the ") + what + " of";
    for (;;) {
        if (!readPacket(packet, failure)) {
            avcodec_send_packet(decoder, nullptr);
            return false;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        int rc = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
            throw MediaError(std::string("Couldn't decode the ") + what + " of \"" +
                             m_path.filename().string() + "\": " + avErrorText(rc));
        }
        return true;
    }
}

} // namespace qv
