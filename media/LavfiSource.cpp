#include "media/LavfiSource.h"

#include "media/ColorConversion.h"
#include "media/LibraryLog.h"
#include "media/MediaError.h"
#include "platform/HostClock.h"
#include "platform/PixelBuffer.h"
#include "platform/PlatformError.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace qv {

LavfiSource::LavfiSource(const std::string& graph, Kind kind, const std::string& name, int audioChunkFrames)
    : m_graph(graph)
    , m_name(name) {
    routeLibraryLogs();
    const std::string outOfMemory = "Out of memory setting up the " + m_name + ".";
    const std::string what = "The " + m_name + " \"" + m_graph + "\"";
    const bool video = kind == Kind::video;
    m_frame.reset(av_frame_alloc());
    m_filterGraph.reset(avfilter_graph_alloc());
    if (!m_frame || !m_filterGraph) {
        throw PlatformError(outOfMemory);
    }
    // One thread: a synthetic device must not compete with the encoder for the cores it paces against.
    m_filterGraph->nb_threads = 1;
    int rc = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                          "out", nullptr, nullptr, m_filterGraph.get());
    if (rc < 0) {
        throw PlatformError(what + " couldn't be set up: " + avErrorText(rc) + ".");
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = nullptr;
    if (!outputs) {
        throw PlatformError(outOfMemory);
    }
    outputs->name = av_strdup("out");
    outputs->filter_ctx = m_sink;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    // The graph's open output feeds the sink through a conversion to our layout.
    const std::string text =
        m_graph + (video ? ",format=pix_fmts=bgra"
                         : ",aformat=sample_fmts=flt:sample_rates=" + std::to_string(kAudioSampleRate) +
                               ":channel_layouts=stereo");
    rc = avfilter_graph_parse_ptr(m_filterGraph.get(), text.c_str(), &outputs, &inputs, nullptr);
    const bool openInputs = inputs != nullptr;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    const std::string kindName = video ? "video" : "sound";
    if (rc < 0) {
        throw PlatformError(what + " is not a " + kindName + " source FFmpeg can build: " + avErrorText(rc) +
                            ".");
    }
    if (openInputs) {
        throw PlatformError(what + " has open inputs; it must be a source such as " +
                            (video ? "testsrc2." : "sine."));
    }
    rc = avfilter_graph_config(m_filterGraph.get(), nullptr);
    if (rc < 0) {
        throw PlatformError(
            what + " couldn't be set up (is it a source, with no inputs?): " + avErrorText(rc) + ".");
    }
    if (av_buffersink_get_type(m_sink) != (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO)) {
        throw PlatformError(what + " yields no " + kindName + ".");
    }
    if (video) {
        m_width = av_buffersink_get_w(m_sink);
        m_height = av_buffersink_get_h(m_sink);
        if (m_width <= 0 || m_height <= 0) {
            throw PlatformError(what + " yields no picture size.");
        }
        const AVRational rate = av_buffersink_get_frame_rate(m_sink);
        m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
    } else {
        av_buffersink_set_frame_size(m_sink, static_cast<unsigned>(std::max(1, audioChunkFrames)));
    }
    const AVRational tb = av_buffersink_get_time_base(m_sink);
    m_timeBase = tb.num > 0 && tb.den > 0 ? av_q2d(tb) : 1.0 / m_frameRate;
}

LavfiSource::~LavfiSource() = default;

const AVFrame* LavfiSource::next() {
    av_frame_unref(m_frame.get());
    const int rc = av_buffersink_get_frame(m_sink, m_frame.get());
    if (rc == AVERROR_EOF) {
        return nullptr; // a source with a duration ends
    }
    if (rc < 0) {
        throw PlatformError("The " + m_name + " failed: " + avErrorText(rc) + ".");
    }
    return m_frame.get();
}

int64_t LavfiSource::dueNanoseconds(const AVFrame& frame) {
    const double pts = frame.pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(frame.pts) * m_timeBase;
    if (!m_havePts) {
        m_havePts = true;
        m_firstPts = pts;
        m_startNanoseconds = HostClock::nowNanoseconds();
    }
    return m_startNanoseconds + static_cast<int64_t>(std::llround((pts - m_firstPts) * 1e9));
}

void LavfiSource::copyPicture(const AVFrame& frame, PixelBuffer& out) {
    if (frame.width == out.width() && frame.height == out.height()) {
        for (int y = 0; y < out.height(); ++y) {
            std::memcpy(out.row(y), frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                        static_cast<size_t>(out.width()) * 4);
        }
    } else {
        scaleBgra(frame.data[0], frame.linesize[0], frame.width, frame.height, out.data(),
                  static_cast<int>(out.stride()), out.width(), out.height(), true);
    }
}

} // namespace qv
