#include "media/VideoTrackDecoder.h"

#include "media/ColorConversion.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace qv {

namespace {

// Frame times are compared with this slack: a composition time that maps exactly onto a frame's time
// may come out a hair early in floating point, and must still show that frame.
constexpr double kTimeSlack = 0.0005;
// Forward requests closer than this decode forward even when a key frame lies between.
constexpr double kForwardDecodeWindow = 1.0;

bool isBt709(const AVFrame* f) {
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return true;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
        return false;
    default:
        // Untagged: HD material is BT.709 by convention, SD material BT.601.
        return f->height >= 720;
    }
}

bool isFullRange(const AVFrame* f) {
    return f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

VideoTrackDecoder::VideoTrackDecoder(const std::filesystem::path& path, int streamIndex,
                                     DecoderThreads threads)
    : m_input(path)
    , m_streamIndex(streamIndex) {
    int count = threads.upTo1080p;
    if (const AVStream* stream = m_input.stream(streamIndex)) {
        const auto pixels = static_cast<int64_t>(stream->codecpar->width) * stream->codecpar->height;
        if (pixels > int64_t{1920} * 1088) {
            count = threads.above1080p;
        }
    }
    m_codec = m_input.openDecoder(streamIndex, MediaKind::video, count);
    m_timeBase = av_q2d(m_input.stream(streamIndex)->time_base);
    m_packet.reset(av_packet_alloc());
    m_current.frame.reset(av_frame_alloc());
    m_next.frame.reset(av_frame_alloc());
    if (!m_packet || !m_current.frame || !m_next.frame) {
        throw MediaError("Out of memory opening the video of \"" + path.filename().string() + "\".");
    }
}

VideoTrackDecoder::~VideoTrackDecoder() = default;

bool VideoTrackDecoder::decodeInto(Slot& slot) {
    slot.valid = false;
    if (m_ended) {
        return false;
    }
    for (;;) {
        int rc = avcodec_receive_frame(m_codec.get(), slot.frame.get());
        if (rc == 0) {
            int64_t ts = slot.frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) {
                ts = slot.frame->pts;
            }
            slot.seconds = ts == AV_NOPTS_VALUE ? m_lastSeconds : ts * m_timeBase;
            m_lastSeconds = slot.seconds;
            slot.valid = true;
            return true;
        }
        if (rc == AVERROR_EOF) {
            m_ended = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            throw MediaError("Couldn't decode the video of \"" + m_input.path().filename().string() +
                             "\": " + avErrorText(rc));
        }
        if (m_draining) {
            m_ended = true;
            return false;
        }
        if (!m_input.sendNextPacket(m_codec.get(), m_streamIndex, m_packet.get(), MediaKind::video)) {
            m_draining = true;
        }
    }
}

bool VideoTrackDecoder::keyFrameBetween(double after, double atOrBefore) const {
    AVStream* stream = m_input.stream(m_streamIndex);
    const auto ts = static_cast<int64_t>(std::floor(atOrBefore / m_timeBase));
    const int index = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
    if (index < 0) {
        return false;
    }
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    return entry && entry->timestamp * m_timeBase > after + kTimeSlack;
}

bool VideoTrackDecoder::seekTo(double sourceSeconds, const Interrupted& interrupted) {
    AVStream* stream = m_input.stream(m_streamIndex);
    const double target = sourceSeconds + kTimeSlack;
    double streamStart = 0;
    if (stream->start_time != AV_NOPTS_VALUE) {
        streamStart = stream->start_time * m_timeBase;
    }
    // Movie files index key frames by decode time; with reordered frames the key frame found for a time
    // may present after it. Step further back until a frame at or before the time comes out.
    double seekSeconds = sourceSeconds;
    for (int attempt = 0;; ++attempt) {
        const bool fromStart = seekSeconds <= streamStart || attempt >= 8;
        const int64_t ts = fromStart ? (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0)
                                     : static_cast<int64_t>(std::floor(seekSeconds / m_timeBase));
        av_seek_frame(m_input.context(), m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_codec.get());
        m_draining = false;
        m_ended = false;
        m_started = true;
        m_converted.reset();
        m_current.valid = false;
        decodeInto(m_next);
        if (!m_next.valid) {
            // A key frame in the cut-off tail of a file is not there: go to the last one before the cut.
            const auto wholeKey = m_input.lastWholeKeyFrameSeconds(m_streamIndex);
            if (!fromStart && wholeKey && *wholeKey < seekSeconds) {
                seekSeconds = *wholeKey;
                continue;
            }
            return true;
        }
        if (m_next.seconds <= target) {
            break;
        }
        if (fromStart || m_next.seconds <= streamStart + kTimeSlack) {
            // The time lies before the first frame: that frame shows.
            std::swap(m_current, m_next);
            m_currentIsFirst = true;
            decodeInto(m_next);
            keepCurrent();
            return true;
        }
        seekSeconds = std::min(seekSeconds, m_next.seconds) - 1.0;
    }
    m_currentIsFirst = false;
    while (m_next.valid && m_next.seconds <= target) {
        if (interrupted && interrupted()) {
            return false;
        }
        std::swap(m_current, m_next);
        decodeInto(m_next);
        keepCurrent();
    }
    return true;
}

void VideoTrackDecoder::keepRecentFrames(size_t bytes) {
    m_keepBudget = bytes;
    trimKept(m_keepAround);
}

std::optional<DecodedVideoFrame> VideoTrackDecoder::frameAt(double sourceSeconds,
                                                            const Interrupted& interrupted) {
    if (!std::isfinite(sourceSeconds)) {
        return std::nullopt;
    }
    const double target = sourceSeconds + kTimeSlack;
    m_sequential = false;
    m_keepAround = sourceSeconds;
    if (const Kept* kept = keptFrameAt(target)) {
        // Decoded before: the decoder stays where it stands for the requests that follow.
        if (!m_converted || m_converted->sourceSeconds != kept->seconds) {
            m_converted = convert(kept->frame.get(), kept->seconds);
        }
        trimKept(sourceSeconds);
        return m_converted;
    }
    bool reached = true;
    if (!m_started || !m_current.valid) {
        reached = seekTo(sourceSeconds, interrupted);
    } else if (target < m_current.seconds) {
        if (!m_currentIsFirst) {
            reached = seekTo(sourceSeconds, interrupted);
        }
    } else if (target - m_current.seconds > kForwardDecodeWindow &&
               keyFrameBetween(m_current.seconds, sourceSeconds)) {
        reached = seekTo(sourceSeconds, interrupted);
    } else {
        while (m_next.valid && m_next.seconds <= target) {
            if (interrupted && interrupted()) {
                reached = false;
                break;
            }
            advance();
        }
    }
    trimKept(sourceSeconds);
    if (!reached || !m_current.valid) {
        return std::nullopt;
    }
    if (!m_converted || m_converted->sourceSeconds != m_current.seconds) {
        m_converted = convert(m_current.frame.get(), m_current.seconds);
    }
    return m_converted;
}

void VideoTrackDecoder::keepCurrent() {
    if (m_keepBudget == 0 || !m_current.valid || (!m_next.valid && !m_ended)) {
        return;
    }
    const double seconds = m_current.seconds;
    auto at = std::lower_bound(m_kept.begin(), m_kept.end(), seconds,
                               [](const Kept& kept, double s) { return kept.seconds < s; });
    if (at != m_kept.end() && at->seconds == seconds) {
        return;
    }
    Kept kept;
    kept.seconds = seconds;
    kept.nextSeconds = m_next.valid ? m_next.seconds : std::numeric_limits<double>::infinity();
    kept.frame.reset(av_frame_clone(m_current.frame.get()));
    if (!kept.frame) {
        return; // out of memory: the frame is simply not kept
    }
    for (const AVBufferRef* buffer : kept.frame->buf) {
        if (buffer) {
            kept.bytes += buffer->size;
        }
    }
    m_keptBytes += kept.bytes;
    m_kept.insert(at, std::move(kept));
    trimKept(m_keepAround);
}

const VideoTrackDecoder::Kept* VideoTrackDecoder::keptFrameAt(double target) const {
    auto after = std::upper_bound(m_kept.begin(), m_kept.end(), target,
                                  [](double t, const Kept& kept) { return t < kept.seconds; });
    if (after == m_kept.begin()) {
        return nullptr;
    }
    const Kept& kept = *std::prev(after);
    return target < kept.nextSeconds ? &kept : nullptr;
}

void VideoTrackDecoder::trimKept(double seconds) {
    while (m_keptBytes > m_keepBudget && !m_kept.empty()) {
        const bool dropFront =
            std::abs(m_kept.front().seconds - seconds) >= std::abs(m_kept.back().seconds - seconds);
        auto victim = dropFront ? m_kept.begin() : std::prev(m_kept.end());
        m_keptBytes -= victim->bytes;
        m_kept.erase(victim);
    }
}

std::optional<DecodedVideoFrame> VideoTrackDecoder::nextFrame() {
    if (!m_sequential) {
        AVStream* stream = m_input.stream(m_streamIndex);
        const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * m_timeBase : 0.0;
        seekTo(std::min(start, 0.0) - 1.0); // before the first frame: that frame becomes current
        m_sequential = true;
    } else {
        if (!m_next.valid) {
            m_current.valid = false;
            return std::nullopt;
        }
        advance();
    }
    if (!m_current.valid) {
        return std::nullopt;
    }
    m_converted = convert(m_current.frame.get(), m_current.seconds);
    return m_converted;
}

void VideoTrackDecoder::advance() {
    std::swap(m_current, m_next);
    m_currentIsFirst = false;
    decodeInto(m_next);
    keepCurrent();
}

DecodedVideoFrame VideoTrackDecoder::convert(const AVFrame* f, double seconds) {
    if (!m_pool || m_pool->width() != f->width || m_pool->height() != f->height) {
        m_pool = std::make_unique<PixelBufferPool>(f->width, f->height, 4);
    }
    PixelBufferRef out = m_pool->acquire();
    const int stride = static_cast<int>(out->stride());
    bool done = false;
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        convertI420ToBgra(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                          f->width, f->height, isBt709(f) ? YuvMatrix::bt709 : YuvMatrix::bt601,
                          isFullRange(f), out->data(), stride);
        done = true;
    }
    if (!done) {
        // The cached-context call frees the context it is given when it makes another, or fails.
        m_sws.reset(sws_getCachedContext(
            m_sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
            AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
            nullptr));
        if (!m_sws) {
            throw MediaError("Couldn't convert the video of \"" + m_input.path().filename().string() + "\".");
        }
        const int space = isBt709(f) ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(m_sws.get(), sws_getCoefficients(space), isFullRange(f) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        uint8_t* dst[4] = {out->data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        sws_scale(m_sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    }
    return {out, seconds};
}

} // namespace qv
