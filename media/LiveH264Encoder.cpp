#include "media/LiveH264Encoder.h"

#include "media/ColorConversion.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <x264.h>
}

namespace qv {

namespace {

// Shedding thresholds, as shares of the frame interval (see the class comment).
constexpr double kShedAbove = 0.85;
constexpr double kRestoreBelow = 0.55;
constexpr int64_t kMinStepGapNs = 500'000'000;
constexpr int64_t kCalmBeforeRestoreNs = 3'000'000'000;
// Weight of the newest frame in the running average (about the last eight frames).
constexpr double kAverageWeight = 0.125;

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The smallest area holding both (none: nothing yet).
PixelArea unite(const std::optional<PixelArea>& a, const PixelArea& b) {
    if (!a || a->isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return *a;
    }
    const int left = std::min(a->x, b.x), top = std::min(a->y, b.y);
    return {left, top, std::max(a->x + a->width, b.x + b.width) - left,
            std::max(a->y + a->height, b.y + b.height) - top};
}

} // namespace

struct LiveH264Encoder::Handle {
    x264_t* encoder = nullptr;
    x264_param_t fullEffort{};
    ~Handle() {
        if (encoder) {
            x264_encoder_close(encoder);
        }
    }
};

LiveH264Encoder::LiveH264Encoder(const Settings& s)
    : m_handle(std::make_unique<Handle>()) {
    x264_param_t p;
    if (x264_param_default_preset(&p, "ultrafast", nullptr) < 0) {
        throw PlatformError("The H.264 encoder has no real-time preset.");
    }
    p.i_log_level = X264_LOG_ERROR;
    p.i_csp = X264_CSP_I420;
    p.i_width = s.width;
    p.i_height = s.height;
    p.i_fps_num = static_cast<uint32_t>(std::max(1, s.fpsNumerator));
    p.i_fps_den = static_cast<uint32_t>(std::max(1, s.fpsDenominator));
    p.i_timebase_num = 1;
    p.i_timebase_den = static_cast<uint32_t>(std::max(1, s.timebaseDenominator));
    // Rate control planned on the expected frame rate: with variable timestamps x264 would hold each frame
    // until the next one to learn its duration.
    p.b_vfr_input = 0;
    p.i_threads = std::clamp(s.threads, 1, 16);
    p.b_sliced_threads = 1;
    p.i_lookahead_threads = 1;
    p.i_sync_lookahead = 0;
    p.rc.i_lookahead = 0;
    p.i_bframe = 0;
    m_width = s.width;
    m_height = s.height;
    const double pixelRate =
        static_cast<double>(s.width) * s.height * std::max(1, s.fpsNumerator) / std::max(1, s.fpsDenominator);
    m_cabac = pixelRate <= kCabacPixelRateLimit;
    p.b_cabac = m_cabac ? 1 : 0;
    p.analyse.b_transform_8x8 = 1;
    p.b_deblocking_filter = 1;
    if (s.maxKeyFrameInterval > 0) {
        p.i_keyint_max = s.maxKeyFrameInterval;
    }
    if (s.averageBitRate > 0) {
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = static_cast<int>(std::max<int64_t>(1, s.averageBitRate / 1000));
    }
    p.vui.i_colorprim = 1; // BT.709
    p.vui.i_transfer = 1;
    p.vui.i_colmatrix = 1;
    p.vui.b_fullrange = 0;
    p.b_repeat_headers = 0; // SPS and PPS go into the container's header
    p.b_annexb = 1;
    if (x264_param_apply_profile(&p, "high") < 0) {
        throw PlatformError("The H.264 encoder refused the High profile.");
    }
    m_handle->encoder = x264_encoder_open(&p);
    if (!m_handle->encoder) {
        throw PlatformError("The H.264 encoder could not be opened.");
    }
    x264_encoder_parameters(m_handle->encoder, &m_handle->fullEffort);
    m_profile = 100; // High
    m_level = m_handle->fullEffort.i_level_idc;
    m_intervalNs = static_cast<int64_t>(1e9 * p.i_fps_den / p.i_fps_num);

    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(m_handle->encoder, &nals, &count) < 0) {
        throw PlatformError("The H.264 encoder gave no stream headers.");
    }
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) {
            m_headers.insert(m_headers.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        }
    }
    // Rows on 64-byte boundaries, as the converters and x264's copy read them fastest.
    const int lumaStride = (s.width + 63) & ~63;
    const int chromaStride = (s.width / 2 + 63) & ~63;
    const size_t lumaBytes = static_cast<size_t>(lumaStride) * s.height;
    const size_t chromaBytes = static_cast<size_t>(chromaStride) * (s.height / 2);
    for (Picture& picture : m_pictures) {
        picture.memory.resize(lumaBytes + 2 * chromaBytes + 64);
        auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(picture.memory.data()) + 63) &
                                                ~uintptr_t{63});
        picture.planes[0] = base;
        picture.planes[1] = base + lumaBytes;
        picture.planes[2] = base + lumaBytes + chromaBytes;
        picture.strides[0] = lumaStride;
        picture.strides[1] = picture.strides[2] = chromaStride;
    }
}

int LiveH264Encoder::threadsFor(int width, int height, double fps) {
    const double pixelRate = static_cast<double>(width) * height * std::max(1.0, fps);
    return std::clamp(static_cast<int>(std::ceil(pixelRate / 150e6)), 2, 4);
}

LiveH264Encoder::~LiveH264Encoder() {
    if (m_encoder.joinable()) {
        {
            std::lock_guard guard(m_encoderLock);
            m_encoderStopping = true;
        }
        m_encoderWake.notify_all();
        m_encoder.join();
    }
    if (m_helper.joinable()) {
        {
            std::lock_guard guard(m_helperLock);
            m_helperStopping = true;
        }
        m_helperWake.notify_all();
        m_helper.join();
    }
}

void LiveH264Encoder::runConversion(const ConversionJob& job) {
    const size_t r = static_cast<size_t>(job.firstRow);
    const size_t c = static_cast<size_t>(job.firstColumn);
    convertBgraToI420Bt709(job.bgra + r * job.bgraStride + c * 4, job.bgraStride, job.columns, job.rows,
                           job.planes[0] + r * job.strides[0] + c, job.strides[0],
                           job.planes[1] + r / 2 * job.strides[1] + c / 2, job.strides[1],
                           job.planes[2] + r / 2 * job.strides[2] + c / 2, job.strides[2]);
}

void LiveH264Encoder::conversionLoop() {
    std::unique_lock guard(m_helperLock);
    for (;;) {
        m_helperWake.wait(guard, [this] { return m_helperStopping || m_jobsGiven != m_jobsDone; });
        if (m_helperStopping) {
            return;
        }
        const ConversionJob job = m_helperJob;
        guard.unlock();
        runConversion(job);
        guard.lock();
        ++m_jobsDone;
        m_helperWake.notify_all();
    }
}

void LiveH264Encoder::convertFromBgra(const uint8_t* bgra, int bgraStride, uint8_t* const planes[3],
                                      const int strides[3], std::optional<PixelArea> changedArea) {
    ConversionJob whole;
    whole.bgra = bgra;
    whole.bgraStride = bgraStride;
    for (int i = 0; i < 3; ++i) {
        whole.planes[i] = planes[i];
        whole.strides[i] = strides[i];
    }
    whole.rows = m_height;
    whole.columns = m_width;
    if (changedArea) {
        // Out to the 2×2 blocks it touches (a chroma sample stands for four pixels), inside the picture.
        const int left = std::clamp(changedArea->x, 0, m_width) & ~1;
        const int top = std::clamp(changedArea->y, 0, m_height) & ~1;
        const int right =
            std::min(m_width, (std::clamp(changedArea->x + changedArea->width, 0, m_width) + 1) & ~1);
        const int bottom =
            std::min(m_height, (std::clamp(changedArea->y + changedArea->height, 0, m_height) + 1) & ~1);
        if (changedArea->isEmpty() || right <= left || bottom <= top) {
            return;
        }
        whole.firstColumn = left;
        whole.columns = right - left;
        whole.firstRow = top;
        whole.rows = bottom - top;
    }
    // Below about 720p the hand-over costs more than it saves.
    if (whole.rows < 720 || whole.columns < 1280) {
        runConversion(whole);
        return;
    }
    if (!m_helper.joinable()) {
        m_helper = std::thread([this] { conversionLoop(); });
    }
    // Each half starts on an even row: a chroma row stands for two picture rows.
    const int split = (whole.rows / 2) & ~1;
    ConversionJob top = whole;
    top.rows = split;
    ConversionJob bottom = whole;
    bottom.firstRow = whole.firstRow + split;
    bottom.rows = whole.rows - split;
    {
        std::lock_guard guard(m_helperLock);
        m_helperJob = bottom;
        ++m_jobsGiven;
    }
    m_helperWake.notify_all();
    runConversion(top);
    std::unique_lock guard(m_helperLock);
    m_helperWake.wait(guard, [this] { return m_jobsDone == m_jobsGiven; });
}

bool LiveH264Encoder::append(const uint8_t* bgra, int bgraStride, std::optional<PixelArea> changedArea,
                             int64_t pts, int64_t startedNs, std::vector<Packet>& out) {
    const int index = m_nextPicture;
    Picture& picture = m_pictures[static_cast<size_t>(index)];
    int64_t waitedNs = 0;
    {
        std::unique_lock guard(m_encoderLock);
        if (picture.encoding) {
            // The encoder is a frame behind: this picture is still queued or being encoded.
            const int64_t waitFrom = steadyNowNs();
            m_encoderWake.wait(guard, [&] { return !picture.encoding || m_failed; });
            waitedNs = steadyNowNs() - waitFrom;
        }
        for (Packet& packet : m_finished) {
            out.push_back(std::move(packet));
        }
        m_finished.clear();
        if (m_failed) {
            return false;
        }
    }
    // What changed since this picture was last filled: the frames that went into the other one since, and
    // this one.
    std::optional<PixelArea> area;
    if (!picture.stale && changedArea) {
        area = unite(picture.changed, *changedArea);
    }
    convertFromBgra(bgra, bgraStride, picture.planes, picture.strides, area);
    picture.stale = false;
    picture.changed.reset();
    Picture& other = m_pictures[static_cast<size_t>(1 - index)];
    if (!changedArea) {
        other.stale = true;
    } else if (!other.stale) {
        other.changed = unite(other.changed, *changedArea);
    }
    EncodeJob job;
    job.picture = index;
    job.pts = pts;
    job.convertNs = steadyNowNs() - startedNs - waitedNs;
    job.level = std::exchange(m_askedLevel, std::nullopt);
    {
        std::unique_lock guard(m_encoderLock);
        // The frame before may not have been taken up yet (the thread woke late): one waits at most.
        m_encoderWake.wait(guard, [this] { return !m_job || m_failed; });
        if (m_failed) {
            return false;
        }
        picture.encoding = true;
        m_job = job;
    }
    if (!m_encoder.joinable()) {
        m_encoder = std::thread([this] { encoderLoop(); });
    }
    m_encoderWake.notify_all();
    m_nextPicture = 1 - index;
    return true;
}

void LiveH264Encoder::encoderLoop() {
    std::unique_lock guard(m_encoderLock);
    for (;;) {
        m_encoderWake.wait(guard, [this] { return m_encoderStopping || m_job; });
        if (m_encoderStopping) {
            return;
        }
        const EncodeJob job = *m_job;
        m_job.reset();
        m_encoding = true;
        guard.unlock();
        if (job.level) {
            applyEffortLevel(*job.level);
        }
        const int64_t began = steadyNowNs();
        std::vector<Packet> packets;
        const bool ok = encodePicture(m_pictures[static_cast<size_t>(job.picture)], job.pts, packets);
        if (ok) {
            judge(std::max(job.convertNs, steadyNowNs() - began));
        }
        guard.lock();
        for (Packet& packet : packets) {
            m_finished.push_back(std::move(packet));
        }
        m_failed = m_failed || !ok;
        m_pictures[static_cast<size_t>(job.picture)].encoding = false;
        m_encoding = false;
        m_encoderWake.notify_all();
    }
}

bool LiveH264Encoder::drain(std::vector<Packet>& out) {
    std::unique_lock guard(m_encoderLock);
    m_encoderWake.wait(guard, [this] { return m_failed || (!m_job && !m_encoding); });
    for (Packet& packet : m_finished) {
        out.push_back(std::move(packet));
    }
    m_finished.clear();
    return !m_failed;
}

bool LiveH264Encoder::take(int bytes, int nalCount, void* nalsData, bool keyFrame, std::vector<Packet>& out) {
    if (bytes <= 0 || nalCount <= 0) {
        return true;
    }
    const auto* nals = static_cast<const x264_nal_t*>(nalsData);
    // The payloads of one call lie one after another in memory.
    Packet packet;
    packet.data.assign(nals[0].p_payload, nals[0].p_payload + bytes);
    packet.keyFrame = keyFrame;
    out.push_back(std::move(packet));
    return true;
}

bool LiveH264Encoder::encodePicture(const Picture& picture, int64_t pts, std::vector<Packet>& out) {
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int i = 0; i < 3; ++i) {
        in.img.plane[i] = picture.planes[i];
        in.img.i_stride[i] = picture.strides[i];
    }
    in.i_pts = pts;
    x264_picture_t result;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_encode(m_handle->encoder, &nals, &count, &in, &result);
    if (bytes < 0) {
        return false;
    }
    {
        std::lock_guard guard(m_encoderLock);
        ++m_statistics.frames[m_statistics.effortLevel];
    }
    take(bytes, count, nals, result.b_keyframe != 0, out);
    return true;
}

bool LiveH264Encoder::flush(std::vector<Packet>& out) {
    if (!drain(out)) {
        return false;
    }
    // The encoder's thread is idle and stays so: no frame is appended meanwhile (one caller at a time).
    while (x264_encoder_delayed_frames(m_handle->encoder) > 0) {
        x264_picture_t result;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(m_handle->encoder, &nals, &count, nullptr, &result);
        if (bytes < 0) {
            return false;
        }
        take(bytes, count, nals, result.b_keyframe != 0, out);
    }
    return true;
}

void LiveH264Encoder::setEffortLevel(int level) {
    m_askedLevel = std::clamp(level, 0, LiveEncoderStatistics::kLevels - 1);
}

LiveEncoderStatistics LiveH264Encoder::statistics() const {
    std::lock_guard guard(m_encoderLock);
    return m_statistics;
}

void LiveH264Encoder::applyEffortLevel(int level) {
    level = std::clamp(level, 0, LiveEncoderStatistics::kLevels - 1);
    if (level == m_statistics.effortLevel) {
        return;
    }
    x264_param_t p = m_handle->fullEffort;
    // Cheapest last: the deblocking filter (a pass over every edge of every frame), then the 8×8
    // transform's analysis.
    p.b_deblocking_filter = level >= 1 ? 0 : m_handle->fullEffort.b_deblocking_filter;
    p.analyse.b_transform_8x8 = level >= 2 ? 0 : m_handle->fullEffort.analyse.b_transform_8x8;
    if (x264_encoder_reconfig(m_handle->encoder, &p) < 0) {
        return;
    }
    std::lock_guard guard(m_encoderLock);
    if (level > m_statistics.effortLevel) {
        ++m_statistics.sheds;
    } else {
        ++m_statistics.restores;
    }
    m_statistics.effortLevel = level;
}

void LiveH264Encoder::judge(int64_t frameNs) {
    // The first frames also pay for the encoder's first touch of its memory: not a sign of falling behind.
    constexpr uint64_t kWarmUpFrames = 3;
    uint64_t encoded = 0;
    for (const uint64_t frames : m_statistics.frames) {
        encoded += frames;
    }
    if (!m_sheddingEnabled || m_intervalNs <= 0 || encoded <= kWarmUpFrames) {
        return;
    }
    m_averageNs = m_averageNs == 0
                      ? static_cast<double>(frameNs)
                      : m_averageNs + kAverageWeight * (static_cast<double>(frameNs) - m_averageNs);
    const int64_t now = steadyNowNs();
    const double share = m_averageNs / static_cast<double>(m_intervalNs);
    if (share > kShedAbove) {
        m_calmSinceNs = -1;
        if (m_statistics.effortLevel < LiveEncoderStatistics::kLevels - 1 &&
            now - m_lastStepNs >= kMinStepGapNs) {
            applyEffortLevel(m_statistics.effortLevel + 1);
            m_lastStepNs = now;
        }
        return;
    }
    if (share >= kRestoreBelow) {
        m_calmSinceNs = -1;
        return;
    }
    if (m_calmSinceNs < 0) {
        m_calmSinceNs = now;
    }
    if (m_statistics.effortLevel > 0 && now - m_calmSinceNs >= kCalmBeforeRestoreNs &&
        now - m_lastStepNs >= kMinStepGapNs) {
        applyEffortLevel(m_statistics.effortLevel - 1);
        m_lastStepNs = now;
        m_calmSinceNs = now;
    }
}

} // namespace qv
