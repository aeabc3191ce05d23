#pragma once

#include "platform/ScreenSource.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv {

// How a live H.264 encoder spent its effort: frames encoded at each level and the steps between them.
struct LiveEncoderStatistics {
    static constexpr int kLevels = 3;
    int effortLevel = 0;                       // now: 0 full, kLevels - 1 the cheapest
    std::array<uint64_t, kLevels> frames = {}; // encoded at each level
    uint64_t sheds = 0;                        // steps to a cheaper level
    uint64_t restores = 0;                     // steps back to a fuller one
};

// Live H.264 through libx264 itself rather than libavcodec's wrapper, which fixes the encoder's settings
// when it opens: a live recording must be able to spend less per frame while it runs, so that a machine
// that falls behind loses encoder effort before it loses frames.
//
// Settings: x264's cheapest preset with CABAC, 8×8 transforms and the deblocking filter put back (High
// profile, no blocks at screen-recording bit rates). CABAC is fixed for the whole stream and costs about a
// fifth of the encoder's time at 4K, so above `kCabacPixelRateLimit` pixels a second (more than 1440p60:
// 4K at 30 or 60 fps) the stream is coded with CAVLC from the start, which keeps 4K affordable on a core
// or two at the price of a few more bits for the same picture. No B-frames and no look-ahead, slice threads
// rather than frame threads, so every frame leaves x264 as it is encoded (x264 cannot give up a frame its
// frame threads hold without ending the stream); the average bit rate planned on the expected frame rate;
// BT.709 limited range tagged; SPS and PPS out of band (Annex B, for the container's header).
//
// Pipeline (`append`): the caller converts frame N+1 from BGRA while frame N is encoded on the encoder's
// own thread. Two I420 pictures take turns: one is encoded while the other is filled. Only the changes
// since a picture was last filled are converted into it again, i.e. the changed areas of the frames that
// went into the other picture since and of this frame (a repeated still frame converts nothing). At most
// one frame waits to be encoded: a caller that gets ahead waits for its picture to be free. `drain`
// waits until every appended frame is encoded, so what was appended can be in the file when it is pushed.
//
// Shedding: each frame's conversion (on the caller, from the time it passes) and encode (on the encoder's
// thread) are timed on the wall clock; they overlap, so the longer of the two sets the pace. While the
// average over the last frames (about eight) takes more than 85 % of the frame interval the encoder cannot
// keep up much longer, and it steps one level cheaper (at most every half second): level 1 turns the
// deblocking filter off, level 2 also the 8×8 transform (the most expensive analysis the cheapest preset
// keeps). CABAC stays: it is fixed for the whole stream. After three seconds under 55 % of the interval it
// steps back one level. Every frame is encoded at some level; no frame is skipped here.
//
// Threads: one caller at a time (the writer's track lock); x264 is called on the encoder's thread only,
// or on the caller's while that thread is idle.
class LiveH264Encoder {
public:
    static constexpr double kCabacPixelRateLimit = 230e6;

    // Slice threads for a picture rate: one per 150 million pixels a second or part of it, at least two
    // (one thread alone took 1080p60 frames past the interval on a busy machine) and at most four: two
    // for 1080p60 and 4K30, four for 4K60. Each slice thread costs a hand-over per frame and makes the
    // slices smaller, so no more than the rate needs.
    static int threadsFor(int width, int height, double fps);

    struct Settings {
        int width = 0, height = 0; // even
        int fpsNumerator = 30, fpsDenominator = 1;
        int timebaseDenominator = 60000; // times are in 1/timebaseDenominator s
        int64_t averageBitRate = 0;      // bits per second; 0: constant quality
        int maxKeyFrameInterval = 0;     // 0: the encoder's default
        int threads = 1;
    };
    struct Packet {
        std::vector<uint8_t> data; // Annex B
        bool keyFrame = false;
    };

    // Throws PlatformError when x264 refuses the settings.
    explicit LiveH264Encoder(const Settings& settings);
    ~LiveH264Encoder();
    LiveH264Encoder(const LiveH264Encoder&) = delete;
    LiveH264Encoder& operator=(const LiveH264Encoder&) = delete;

    // BGRA to the I420 (BT.709, limited range) this encoder takes, as convertBgraToI420Bt709 does; large
    // areas are converted in two halves at once (`append` uses it). With `changedArea` the planes hold the
    // conversion of a picture that differs from this one only there: just the 2×2 blocks it touches are
    // converted again (nothing for an empty area).
    void convertFromBgra(const uint8_t* bgra, int bgraStride, uint8_t* const planes[3], const int strides[3],
                         std::optional<PixelArea> changedArea = std::nullopt);

    bool usesCabac() const { return m_cabac; }

    // SPS and PPS, Annex B.
    const std::vector<uint8_t>& headers() const { return m_headers; }
    int profile() const { return m_profile; }
    int level() const { return m_level; }

    // Converts a BGRA picture of the encoder's size into its free I420 picture and queues it to be encoded
    // at `pts`; returns once it is converted (the frame before may still be encoding). `changedArea`: where
    // it differs from the picture appended before (none: anywhere, as for the first). `startedNs` is when
    // the caller began work on this frame (steady clock), so shedding sees the whole conversion. Packets
    // finished so far are appended to `out`, in order. False when x264 failed (this frame or an earlier one).
    bool append(const uint8_t* bgra, int bgraStride, std::optional<PixelArea> changedArea, int64_t pts,
                int64_t startedNs, std::vector<Packet>& out);
    // Waits until every appended frame is encoded and appends their packets to `out`. False on failure.
    bool drain(std::vector<Packet>& out);
    // Drains, then what x264 itself still holds (nothing, with these settings, but asked all the same).
    bool flush(std::vector<Packet>& out);

    // Encodes the next frame appended at this effort level (0 … kLevels - 1); the automatic steps go on
    // from there.
    void setEffortLevel(int level);
    // False keeps the level where it is (set by `setEffortLevel`) whatever the timing says. Before the
    // first `append`.
    void setSheddingEnabled(bool enabled) { m_sheddingEnabled = enabled; }
    LiveEncoderStatistics statistics() const;

private:
    struct Handle;
    // One of the two I420 pictures and what changed since it was last filled.
    struct Picture {
        std::vector<uint8_t> memory;
        uint8_t* planes[3] = {};
        int strides[3] = {};
        bool stale = true;                // changed anywhere (never filled yet)
        std::optional<PixelArea> changed; // else: changed only here (none: not at all)
        bool encoding = false;            // queued or being encoded: not to be touched
    };
    struct EncodeJob {
        int picture = 0;
        int64_t pts = 0;
        int64_t convertNs = 0;
        std::optional<int> level; // asked by setEffortLevel for this frame
    };
    bool encodePicture(const Picture& picture, int64_t pts, std::vector<Packet>& out);
    bool take(int bytes, int nalCount, void* nals, bool keyFrame, std::vector<Packet>& out);
    void applyEffortLevel(int level);
    void judge(int64_t frameNs);
    void encoderLoop();

    struct ConversionJob {
        const uint8_t* bgra = nullptr;
        int bgraStride = 0;
        uint8_t* planes[3] = {};
        int strides[3] = {};
        int firstRow = 0, rows = 0;
        int firstColumn = 0, columns = 0;
    };
    static void runConversion(const ConversionJob& job);
    void conversionLoop();

    std::unique_ptr<Handle> m_handle;
    int m_width = 0, m_height = 0;
    bool m_cabac = true;
    // The helper converting the lower half of large pictures.
    std::thread m_helper;
    std::mutex m_helperLock;
    std::condition_variable m_helperWake;
    ConversionJob m_helperJob;
    uint64_t m_jobsGiven = 0, m_jobsDone = 0;
    bool m_helperStopping = false;
    std::vector<uint8_t> m_headers;
    int m_profile = 0, m_level = 0;
    int64_t m_intervalNs = 0;
    bool m_sheddingEnabled = true;
    // The pipeline: the pictures, the frame waiting for the encoder's thread, what it finished.
    std::array<Picture, 2> m_pictures;
    int m_nextPicture = 0;
    std::optional<int> m_askedLevel; // caller side, taken by the next append
    std::thread m_encoder;
    mutable std::mutex m_encoderLock;
    std::condition_variable m_encoderWake;
    std::optional<EncodeJob> m_job;
    bool m_encoding = false;
    bool m_encoderStopping = false;
    bool m_failed = false;
    std::vector<Packet> m_finished;
    LiveEncoderStatistics m_statistics; // encoder lock
    // Encoder thread only (or the caller's while it is idle):
    double m_averageNs = 0;
    int64_t m_lastStepNs = 0;
    int64_t m_calmSinceNs = -1;
};

} // namespace qv
