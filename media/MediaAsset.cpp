#include "media/MediaAsset.h"

#include "media/MediaError.h"
#include "media/MediaInput.h"

#include <algorithm>
#include <system_error>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

namespace qv {

TrackTransform TrackTransform::concatenating(const TrackTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

void TrackTransform::apply(double x, double y, double& outX, double& outY) const {
    outX = a * x + c * y + tx;
    outY = b * x + d * y + ty;
}

namespace {

TrackTransform displayMatrixOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) {
        return {};
    }
    // The movie header's matrix: a b u / c d v / tx ty w, the first two columns in 16.16 fixed point.
    const auto* m = reinterpret_cast<const int32_t*>(data);
    const double unit = 65536.0;
    TrackTransform t{m[0] / unit, m[1] / unit, m[3] / unit, m[4] / unit, m[6] / unit, m[7] / unit};
    if (t.a == 0 && t.b == 0 && t.c == 0 && t.d == 0) {
        return {};
    }
    return t;
}

double rationalOrZero(AVRational r) {
    return (r.num > 0 && r.den > 0) ? av_q2d(r) : 0.0;
}

} // namespace

MediaAsset MediaAsset::open(const std::filesystem::path& path) {
    MediaInput input(path);
    AVFormatContext* fmt = input.context();
    MediaAsset asset;
    asset.m_path = path;
    double longest = 0;
    // With a cut-off tail, where the track that reaches furthest ends (seconds on the file's time line).
    double furthest = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* stream = fmt->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            continue; // cover art, not a track that plays
        }
        MediaTrackInfo info;
        info.streamIndex = static_cast<int>(i);
        info.kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaKind::video : MediaKind::audio;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
        info.codecName = descriptor ? descriptor->name : "unknown";
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            info.durationSeconds = stream->duration * av_q2d(stream->time_base);
        }
        if (info.kind == MediaKind::video) {
            info.width = par->width;
            info.height = par->height;
            info.preferredTransform = displayMatrixOf(stream);
            info.nominalFrameRate = rationalOrZero(stream->avg_frame_rate);
            if (info.nominalFrameRate == 0) {
                info.nominalFrameRate = rationalOrZero(stream->r_frame_rate);
            }
        } else {
            info.sampleRate = par->sample_rate;
            info.channels = par->ch_layout.nb_channels;
        }
        const double start =
            stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
        if (input.hasCutOffTail()) {
            const MediaInput::WholeSamples whole = input.wholeSamplesOf(static_cast<int>(i));
            if (whole.cut) {
                info.cutOff = true;
                info.durationSeconds = whole.end ? std::max(0.0, *whole.end - start) : 0.0;
            }
            furthest = std::max(furthest, start + info.durationSeconds);
        }
        longest = std::max(longest, info.durationSeconds);
        asset.m_tracks.push_back(std::move(info));
    }
    double duration = 0;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    }
    asset.m_durationSeconds = duration > 0 ? duration : longest;
    if (asset.isCutOff()) {
        const double formatStart =
            fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0.0;
        asset.m_durationSeconds = std::max(0.0, furthest - formatStart);
    }
    return asset;
}

bool MediaAsset::isCutOff() const {
    return std::any_of(m_tracks.begin(), m_tracks.end(), [](const MediaTrackInfo& t) { return t.cutOff; });
}

std::optional<MediaAsset> MediaAsset::openIfReadable(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    try {
        return open(path);
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

std::vector<MediaTrackInfo> MediaAsset::tracks(MediaKind kind) const {
    std::vector<MediaTrackInfo> out;
    for (const auto& t : m_tracks) {
        if (t.kind == kind) {
            out.push_back(t);
        }
    }
    return out;
}

std::optional<MediaTrackInfo> MediaAsset::firstVideoTrack() const {
    for (const auto& t : m_tracks) {
        if (t.kind == MediaKind::video) {
            return t;
        }
    }
    return std::nullopt;
}

} // namespace qv
