#include "v4l2/SyntheticCameraSource.h"

#include "media/ColorConversion.h"
#include "media/LibraryLog.h"
#include "media/MediaError.h"
#include "platform/HostClock.h"
#include "platform/PlatformError.h"

#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace qv {

SyntheticCameraSource::SyntheticCameraSource(std::string graph)
    : m_graph(std::move(graph)) {
    if (m_graph.empty()) {
        m_graph = kDefaultGraph;
    }
    routeLibraryLogs();
    buildGraph();
    m_frame.reset(av_frame_alloc());
    if (!m_frame) {
        throw PlatformError("Out of memory setting up the synthetic camera.");
    }
    m_pool = std::make_unique<PixelBufferPool>(m_format.width, m_format.height, 6);
}

SyntheticCameraSource::~SyntheticCameraSource() {
    freeGraph();
}

void SyntheticCameraSource::freeGraph() {
    m_filterGraph.reset();
    m_sink = nullptr;
}

void SyntheticCameraSource::buildGraph() {
    const std::string what = "The synthetic camera \"" + m_graph + "\"";
    m_filterGraph.reset(avfilter_graph_alloc());
    if (!m_filterGraph) {
        throw PlatformError("Out of memory setting up the synthetic camera.");
    }
    // One thread: the camera must not compete with the encoder for the cores it paces against.
    m_filterGraph->nb_threads = 1;
    int rc = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, m_filterGraph.get());
    if (rc < 0) {
        freeGraph();
        throw PlatformError(what + " couldn't be set up: " + avErrorText(rc) + ".");
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = nullptr;
    outputs->name = av_strdup("out");
    outputs->filter_ctx = m_sink;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    // The graph's open output feeds the sink through a conversion to our pixel layout.
    const std::string text = m_graph + ",format=pix_fmts=bgra";
    rc = avfilter_graph_parse_ptr(m_filterGraph.get(), text.c_str(), &outputs, &inputs, nullptr);
    const bool openInputs = inputs != nullptr;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) {
        freeGraph();
        throw PlatformError(what + " is not a video source FFmpeg can build: " + avErrorText(rc) + ".");
    }
    if (openInputs) {
        freeGraph();
        throw PlatformError(what + " has open inputs; it must be a source such as testsrc2.");
    }
    rc = avfilter_graph_config(m_filterGraph.get(), nullptr);
    if (rc < 0) {
        freeGraph();
        throw PlatformError(
            what + " couldn't be set up (is it a source, with no inputs?): " + avErrorText(rc) + ".");
    }
    if (av_buffersink_get_type(m_sink) != AVMEDIA_TYPE_VIDEO) {
        freeGraph();
        throw PlatformError(what + " yields no video.");
    }
    m_format.pixelFormat = CameraPixelFormat::BGRA;
    m_format.width = av_buffersink_get_w(m_sink);
    m_format.height = av_buffersink_get_h(m_sink);
    const AVRational rate = av_buffersink_get_frame_rate(m_sink);
    m_format.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
    const AVRational tb = av_buffersink_get_time_base(m_sink);
    m_timeBase = tb.num > 0 && tb.den > 0 ? av_q2d(tb) : 1.0 / m_format.frameRate;
    if (m_format.width <= 0 || m_format.height <= 0) {
        freeGraph();
        throw PlatformError(what + " yields no picture size.");
    }
}

void SyntheticCameraSource::startStreaming() {
    std::lock_guard lock(m_lock);
    m_interrupted = false;
    if (m_streaming) {
        return;
    }
    m_streaming = true;
    m_havePts = false;
}

std::optional<CameraFrame> SyntheticCameraSource::readFrame() {
    if (!m_streaming || m_ended) {
        return std::nullopt;
    }
    const int rc = av_buffersink_get_frame(m_sink, m_frame.get());
    if (rc < 0) {
        // A source with a duration ends; a camera that ends simply delivers nothing more.
        m_ended = true;
        if (rc == AVERROR_EOF) {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_interrupted; });
            return std::nullopt;
        }
        throw PlatformError("The synthetic camera failed: " + avErrorText(rc) + ".");
    }
    const double pts = m_frame->pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(m_frame->pts) * m_timeBase;
    if (!m_havePts) {
        m_havePts = true;
        m_firstPts = pts;
        m_startNanoseconds = HostClock::nowNanoseconds();
    }
    // Hand the frame out at its own time after the first one, like a camera running at its rate; a
    // machine that falls behind gets the frames late, stamped when they are handed out.
    const int64_t due = m_startNanoseconds + static_cast<int64_t>(std::llround((pts - m_firstPts) * 1e9));
    {
        std::unique_lock lock(m_lock);
        const auto wait = std::chrono::nanoseconds(due - HostClock::nowNanoseconds());
        if (wait.count() > 0) {
            m_wake.wait_for(lock, wait, [this] { return m_interrupted; });
        }
        if (m_interrupted) {
            av_frame_unref(m_frame.get());
            return std::nullopt;
        }
    }
    PixelBufferRef pixels = m_pool->acquire();
    if (m_frame->width == pixels->width() && m_frame->height == pixels->height()) {
        for (int y = 0; y < pixels->height(); ++y) {
            std::memcpy(pixels->row(y), m_frame->data[0] + static_cast<ptrdiff_t>(y) * m_frame->linesize[0],
                        static_cast<size_t>(pixels->width()) * 4);
        }
    } else {
        scaleBgra(m_frame->data[0], m_frame->linesize[0], m_frame->width, m_frame->height, pixels->data(),
                  static_cast<int>(pixels->stride()), pixels->width(), pixels->height(), true);
    }
    av_frame_unref(m_frame.get());
    return CameraFrame{std::move(pixels), HostClock::now()};
}

void SyntheticCameraSource::interrupt() {
    std::lock_guard lock(m_lock);
    m_interrupted = true;
    m_wake.notify_all();
}

void SyntheticCameraSource::stopStreaming() {
    // The graph keeps its position: a restarted synthetic camera continues its picture, as a real one
    // would show whatever is in front of it.
    std::lock_guard lock(m_lock);
    m_streaming = false;
}

} // namespace qv
