#include "media/MediaWriter.h"

#include "media/ColorConversion.h"
#include "media/FfmpegHandles.h"
#include "media/LibraryLog.h"
#include "media/LiveH264Encoder.h"
#include "platform/PlatformError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qv {

namespace {

// Video timestamps are kept on a 1/60000 s grid: exact for 24, 25, 30, 50 and 60 fps, for the 1/600 s
// grid of compositions and for whole milliseconds.
constexpr int kVideoTimescale = 60000;
// Audio drift against the running sample count that is left alone (see appendAudio).
constexpr double kAudioDriftTolerance = 0.020;
// Room the rewrite with the index at the front leaves free besides its copy of the file.
constexpr uintmax_t kRewriteHeadroom = uintmax_t{4} << 20;
// The longest a muxed sample waits in memory before it is pushed to the file.
constexpr auto kFragmentFlushInterval = std::chrono::milliseconds(500);

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* muxerName(MediaFileType type) {
    switch (type) {
    case MediaFileType::QuickTimeMovie:
        return "mov";
    case MediaFileType::MPEG4:
        return "mp4";
    case MediaFileType::AppleM4A:
        return "ipod";
    }
    return "mov";
}

std::string fileUrl(const std::filesystem::path& path) {
    // The "file:" prefix keeps a ':' in a folder name from being read as a protocol.
    return "file:" + std::filesystem::absolute(path).string();
}

// The CPUs this process may run on (fewer than the machine's when it is pinned).
int usableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

// Above 1080p an offline H.264 encoder works with one frame thread per two CPUs, two at most (three
// above 1440p). x264's own choice is 1.5 threads per CPU, and each frame thread keeps more pictures in
// flight (a reconstructed one with its half-pel planes, 18 MiB at 1440p, and a source one with its
// look-ahead copy, 10 MiB); an export whose pictures come from a renderer needs nowhere near their
// speed. At or below 1080p x264 chooses.
int offlineEncoderThreads(int width, int height) {
    if (static_cast<int64_t>(width) * height <= int64_t{1920} * 1088) {
        return 0;
    }
    // Above 1440p a third where the machine has the CPUs: two kept a 2160p export waiting for the encoder.
    const int most = static_cast<int64_t>(width) * height <= int64_t{2560} * 1440 ? 2 : 3;
    return std::clamp(usableCpuCount() / 2, 1, most);
}

} // namespace

struct MediaWriter::Muxer {
    std::mutex lock;
    AvOutputPtr format;
    bool headerWritten = false;
    // When the fragment being built was last pushed to the file; none before the first push, so a file's
    // first samples reach the disk at once.
    std::optional<std::chrono::steady_clock::time_point> lastFlush;
    // The file the writer created, to notice it being removed or replaced while it is written.
    dev_t device = 0;
    ino_t inode = 0;
    // The length of the file when it last ended with a whole fragment (or its header): where a write that
    // fails cuts it back to.
    int64_t wholeLength = 0;
};

struct MediaWriter::Track {
    std::mutex lock;
    bool isVideo = true;
    VideoTrackSettings video;
    AudioTrackSettings audio;
    AVStream* stream = nullptr;
    AvCodecContextPtr codec;
    AvFramePtr frame;
    AvPacketPtr packet;
    // video
    SwsContextPtr sws;     // ProRes: BGRA → yuva444p10le
    PixelBufferRef scaled; // pictures of another size are scaled into this first
    int64_t lastPts = std::numeric_limits<int64_t>::min();
    // Live H.264: x264 plans on a constant rate and stamps its output by frame count, so the times given
    // are put back onto its packets here (it reorders nothing: one packet per frame, in order).
    bool restoresTimes = false;
    std::deque<int64_t> sentPts;
    int64_t endPts = 0; // end of the last frame, in codec time base
    // Live H.264: libx264 driven directly (its effort can change while it runs); the codec context above
    // is then never opened and only describes the stream. Packets it made wait here for writePackets.
    std::unique_ptr<LiveH264Encoder> live;
    std::vector<LiveH264Encoder::Packet> livePackets;
    // Where the track's first sample belongs (codec time base; audio: before encoder priming). The
    // fragmented first pass loses edit lists, so the final rewrite puts each track back there.
    std::optional<int64_t> firstPts;
    // audio
    SwrContextPtr swr;
    int swrRate = 0, swrChannels = 0;
    AudioSampleFormat swrFormat = AudioSampleFormat::Float32;
    AvAudioFifoPtr fifo;
    bool audioStarted = false;
    int64_t fifoStart = 0; // sample index (session-relative, output rate) of the fifo's first sample
};

MediaWriter::MediaWriter(std::filesystem::path path, MediaFileType type)
    : m_path(std::move(path))
    , m_type(type)
    , m_muxer(std::make_unique<Muxer>()) {
    routeLibraryLogs();
    if (m_path.empty()) {
        throw PlatformError("The output path is empty.");
    }
    std::error_code ec;
    const auto folder = std::filesystem::absolute(m_path, ec).parent_path();
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        throw PlatformError("The folder of \"" + m_path.filename().string() + "\" does not exist.");
    }
    AVFormatContext* format = nullptr;
    const int rc = avformat_alloc_output_context2(&format, nullptr, muxerName(type), nullptr);
    m_muxer->format.reset(format);
    if (rc < 0 || !m_muxer->format) {
        throw PlatformError("The media file type is not available: " + avError(rc));
    }
}

MediaWriter::~MediaWriter() {
    // Wait for appends in flight, then close what was written as it stands.
    m_finishing = true;
    for (auto& track : m_tracks) {
        std::lock_guard guard(track->lock);
    }
    std::lock_guard guard(m_muxer->lock);
    closeEverything();
}

void MediaWriter::closeEverything() {
    m_muxer->format.reset();
    m_tracks.clear();
}

int MediaWriter::addVideoTrack(const VideoTrackSettings& settings) {
    if (m_status != Status::Unknown) {
        throw PlatformError("Tracks can only be added before writing starts.");
    }
    if (m_type == MediaFileType::AppleM4A) {
        throw PlatformError("An M4A file holds no video.");
    }
    if (settings.width <= 0 || settings.height <= 0 || settings.width > 16384 || settings.height > 16384) {
        throw PlatformError("The video size is out of range.");
    }
    if (settings.codec == VideoCodec::H264 && (settings.width % 2 != 0 || settings.height % 2 != 0)) {
        throw PlatformError("H.264 needs an even width and height.");
    }
    if (settings.codec == VideoCodec::ProRes4444 && m_type != MediaFileType::QuickTimeMovie) {
        throw PlatformError("ProRes is written only into QuickTime movies.");
    }
    auto track = std::make_unique<Track>();
    track->isVideo = true;
    track->video = settings;
    m_tracks.push_back(std::move(track));
    return static_cast<int>(m_tracks.size()) - 1;
}

int MediaWriter::addAudioTrack(const AudioTrackSettings& settings) {
    if (m_status != Status::Unknown) {
        throw PlatformError("Tracks can only be added before writing starts.");
    }
    if (settings.sampleRate < 8000 || settings.sampleRate > 192000 || settings.channels < 1 ||
        settings.channels > 8 || settings.bitRate <= 0) {
        throw PlatformError("The audio settings are out of range.");
    }
    auto track = std::make_unique<Track>();
    track->isVideo = false;
    track->audio = settings;
    m_tracks.push_back(std::move(track));
    return static_cast<int>(m_tracks.size()) - 1;
}

void MediaWriter::startWriting() {
    auto refuse = [this](const std::string& reason) {
        failWith(reason);
        throw PlatformError(reason);
    };
    if (m_status != Status::Unknown) {
        throw PlatformError("The writer has already started.");
    }
    if (m_tracks.empty()) {
        refuse("The writer has no tracks.");
    }
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec)) {
        refuse("A file named \"" + m_path.filename().string() + "\" already exists.");
    }
    AVFormatContext* format = m_muxer->format.get();
    for (auto& track : m_tracks) {
        const AVCodec* codec = nullptr;
        if (track->isVideo) {
            codec = avcodec_find_encoder_by_name(track->video.codec == VideoCodec::H264 ? "libx264"
                                                                                        : "prores_ks");
        } else {
            codec = avcodec_find_encoder_by_name("aac");
        }
        if (!codec) {
            refuse("The encoder is not available.");
        }
        track->codec.reset(avcodec_alloc_context3(codec));
        track->frame.reset(av_frame_alloc());
        track->packet.reset(av_packet_alloc());
        if (!track->codec || !track->frame || !track->packet) {
            refuse("Out of memory for the encoder.");
        }
        AVCodecContext* c = track->codec.get();
        AvOptions options;
        if (track->isVideo) {
            const auto& v = track->video;
            c->width = v.width;
            c->height = v.height;
            c->time_base = {1, kVideoTimescale};
            const double fps = v.expectedFrameRate > 0 ? v.expectedFrameRate : 30.0;
            c->framerate = av_d2q(fps, 100000);
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_range = AVCOL_RANGE_MPEG;
            c->thread_count = 0;
            if (v.codec == VideoCodec::H264) {
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                c->profile = FF_PROFILE_H264_HIGH;
                if (v.averageBitRate > 0) {
                    c->bit_rate = v.averageBitRate;
                }
                if (v.maxKeyFrameInterval > 0) {
                    c->gop_size = v.maxKeyFrameInterval;
                }
                if (v.expectsMediaDataInRealTime) {
                    // Live capture: see LiveH264Encoder for its settings and how it sheds effort when it
                    // falls behind. Slice threads as the picture rate needs, never more than the CPUs.
                    // It stamps its output by frame count, so the times given are put back onto its
                    // packets here (it reorders nothing: one packet per frame, in order).
                    LiveH264Encoder::Settings live;
                    live.width = v.width;
                    live.height = v.height;
                    live.fpsNumerator = c->framerate.num;
                    live.fpsDenominator = c->framerate.den;
                    live.timebaseDenominator = kVideoTimescale;
                    live.averageBitRate = v.averageBitRate;
                    live.maxKeyFrameInterval = v.maxKeyFrameInterval;
                    live.threads =
                        std::min(LiveH264Encoder::threadsFor(v.width, v.height, fps), usableCpuCount());
                    try {
                        track->live = std::make_unique<LiveH264Encoder>(live);
                    } catch (const PlatformError& error) {
                        refuse(error.localizedDescription());
                    }
                    track->restoresTimes = true;
                    c->profile = track->live->profile();
                    c->level = track->live->level();
                    const auto& headers = track->live->headers();
                    c->extradata =
                        static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (!c->extradata) {
                        refuse("Out of memory for the encoder.");
                    }
                    std::memcpy(c->extradata, headers.data(), headers.size());
                    c->extradata_size = static_cast<int>(headers.size());
                } else {
                    c->thread_count = offlineEncoderThreads(v.width, v.height);
                    options.set("preset", "veryfast");
                    if (c->thread_count > 0) {
                        // Above 1080p: the look-ahead runs on the encoding thread instead of buffering
                        // four more source pictures for a thread of its own (the output is the same),
                        // and plans over five frames instead of ten (58 MiB less at 1440p; on a 4K test
                        // picture drawn at 1440p the same size and PSNR within 0.1 dB).
                        options.set("x264-params", "sync-lookahead=0:rc-lookahead=5");
                    }
                }
                options.set("profile", "high");
            } else {
                c->pix_fmt = AV_PIX_FMT_YUVA444P10LE;
                c->profile = FF_PROFILE_PRORES_4444;
                options.set("profile", "4444");
                options.set("vendor", "apl0");
                options.set("alpha_bits", "16");
                if (v.expectsMediaDataInRealTime) {
                    // A fixed quantizer instead of prores_ks's per-slice search: about six times faster
                    // (a 1080p frame in ≈ 40 ms of one core instead of ≈ 250 ms) and still ≈ 66 dB PSNR.
                    c->flags |= AV_CODEC_FLAG_QSCALE;
                    c->global_quality = 4 * FF_QP2LAMBDA;
                }
                // Same size, 4:4:4: nothing to filter, so the cheapest path.
                track->sws.reset(sws_getContext(v.width, v.height, AV_PIX_FMT_BGRA, v.width, v.height,
                                                AV_PIX_FMT_YUVA444P10LE, SWS_POINT, nullptr, nullptr,
                                                nullptr));
                if (!track->sws) {
                    refuse("The ProRes colour converter could not be set up.");
                }
                // BGRA is full-range RGB; the file holds BT.709 limited range.
                const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                sws_setColorspaceDetails(track->sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
            }
        } else {
            const auto& a = track->audio;
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = a.sampleRate;
            av_channel_layout_default(&c->ch_layout, a.channels);
            c->bit_rate = a.bitRate;
            c->time_base = {1, a.sampleRate};
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        const int rc = track->live ? 0 : avcodec_open2(c, codec, options.slot());
        if (rc < 0) {
            refuse("The encoder could not be opened: " + avError(rc));
        }
        track->stream = avformat_new_stream(format, nullptr);
        if (!track->stream) {
            refuse("The media file could not take another track.");
        }
        track->stream->time_base = c->time_base;
        avcodec_parameters_from_context(track->stream->codecpar, c);
        if (track->isVideo && track->video.codec == VideoCodec::ProRes4444) {
            // The movie muxer would otherwise label any ProRes as 422 HQ.
            track->stream->codecpar->codec_tag = MKTAG('a', 'p', '4', 'h');
        }
        if (track->isVideo) {
            track->frame->format = c->pix_fmt;
            track->frame->width = c->width;
            track->frame->height = c->height;
            track->stream->avg_frame_rate = c->framerate;
        } else {
            track->fifo.reset(
                av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c->ch_layout.nb_channels, c->frame_size * 4));
            if (!track->fifo) {
                refuse("Out of memory for the encoder's frames.");
            }
            track->frame->format = c->sample_fmt;
            track->frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&track->frame->ch_layout, &c->ch_layout);
        }
        if (!track->isVideo) {
            track->frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        }
        // A live H.264 track converts into its encoder's own pictures.
        if (!track->live && av_frame_get_buffer(track->frame.get(), 0) < 0) {
            refuse("Out of memory for the encoder's frames.");
        }
    }

    format->url = av_strdup(fileUrl(m_path).c_str());
    int rc = avio_open(&format->pb, format->url, AVIO_FLAG_WRITE);
    if (rc < 0) {
        refuse("\"" + m_path.filename().string() + "\" could not be created: " + avError(rc));
    }
    AvOptions muxOptions;
    // Fragments at every key frame and at least every half second, written through at once.
    muxOptions.set("movflags", "+frag_keyframe+empty_moov+default_base_moof");
    muxOptions.set("frag_duration", "500000");
    muxOptions.set("flush_packets", "1");
    rc = avformat_write_header(format, muxOptions.slot());
    if (rc < 0) {
        avio_closep(&format->pb);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        refuse("The media file could not be started: " + avError(rc));
    }
    m_muxer->headerWritten = true;
    avio_flush(format->pb);
    noteWholeLengthLocked();
    struct stat created {};
    if (::stat(m_path.c_str(), &created) == 0) {
        m_muxer->device = created.st_dev;
        m_muxer->inode = created.st_ino;
    }
    m_status = Status::Writing;
}

void MediaWriter::setFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard guard(m_stateLock);
    m_failureHandler = std::move(handler);
}

bool MediaWriter::flushFragment() {
    if (m_status != Status::Writing) {
        return false;
    }
    // Live encoders first finish what was appended, so it is in what is pushed.
    for (auto& track : m_tracks) {
        if (track->live) {
            std::lock_guard guard(track->lock);
            if (!track->live->drain(track->livePackets)) {
                return failWith("Encoding failed.");
            }
            if (!writePackets(*track)) {
                return false;
            }
        }
    }
    std::lock_guard guard(m_muxer->lock);
    return flushFragmentLocked();
}

bool MediaWriter::flushFragmentLocked() {
    if (!m_muxer->format || !m_muxer->format->pb || m_status != Status::Writing) {
        return false;
    }
    m_muxer->lastFlush = std::chrono::steady_clock::now();
    const std::string name = "\"" + m_path.filename().string() + "\"";
    // A file removed (or replaced) while it is written would take everything written after with it.
    struct stat now {};
    if (m_muxer->inode != 0 && (::stat(m_path.c_str(), &now) != 0 || now.st_ino != m_muxer->inode ||
                                now.st_dev != m_muxer->device)) {
        return failWith(name + " was removed while it was being written.",
                        "the file was removed while it was being written");
    }
    // A null packet makes the movie muxer close the fragment it is building and write it out.
    int rc = av_write_frame(m_muxer->format.get(), nullptr);
    if (rc >= 0 && m_muxer->format->pb->error < 0) {
        rc = m_muxer->format->pb->error;
    }
    if (rc < 0) {
        cutBackToWholeFragmentsLocked();
        return failWith("Writing " + name + " failed: " + avError(rc), avError(rc));
    }
    noteWholeLengthLocked();
    // The fragment's last sample got a guessed duration (the next sample's time is not known yet), and
    // the muxer would start the next fragment where that guess ends. Told that the next fragment is
    // discontinuous, it places it at its first sample's own time, so irregular frames keep their times.
    av_opt_set(m_muxer->format->priv_data, "movflags", "+frag_discont", 0);
    return true;
}

void MediaWriter::noteWholeLengthLocked() {
    AVIOContext* pb = m_muxer->format ? m_muxer->format->pb : nullptr;
    // The movie muxer hands the file only whole fragments, and every write is pushed through at once
    // ("flush_packets"): with nothing left in the buffer, the file ends with a whole fragment here.
    if (pb && pb->error >= 0 && pb->buf_ptr == pb->buffer) {
        m_muxer->wholeLength = avio_tell(pb);
    }
}

void MediaWriter::cutBackToWholeFragmentsLocked() {
    if (!m_muxer->format || !m_muxer->format->pb) {
        return;
    }
    // Nothing more goes into this file: whatever the buffer still holds belongs to the fragment that
    // could not be written whole.
    avio_closep(&m_muxer->format->pb);
    // Only the file this writer made (one put in its place is left alone), through a descriptor of
    // its own, so the check and the cut are about the same file.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_ino == m_muxer->inode && now.st_dev == m_muxer->device &&
        now.st_size > m_muxer->wholeLength && ::ftruncate(fd, m_muxer->wholeLength) == 0) {
        m_cutShort = true;
    }
    ::close(fd);
}

void MediaWriter::startSession(MediaTime sourceTime) {
    std::lock_guard guard(m_stateLock);
    if (!m_sessionStart.isValid() && sourceTime.isValid()) {
        m_sessionStart = sourceTime;
    }
}

void MediaWriter::endSession(MediaTime sourceTime) {
    std::lock_guard guard(m_stateLock);
    m_sessionEnd = sourceTime;
}

bool MediaWriter::isSessionStarted() const {
    std::lock_guard guard(m_stateLock);
    return m_sessionStart.isValid();
}

bool MediaWriter::isReadyForMoreMediaData() const {
    return m_status == Status::Writing && !m_finishing;
}

std::string MediaWriter::errorDescription() const {
    std::lock_guard guard(m_stateLock);
    return m_error;
}

bool MediaWriter::failWith(const std::string& description, const std::string& reason) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(m_stateLock);
        if (m_error.empty()) {
            m_error = description;
        }
        // Reported once, and only for a file that was being written (not for a refused start).
        if (m_status == Status::Writing) {
            handler = m_failureHandler;
        }
        m_status = Status::Failed;
    }
    if (handler) {
        handler(reason.empty() ? description : reason);
    }
    return false;
}

bool MediaWriter::writePackets(Track& track) {
    for (;;) {
        int rc = 0;
        if (track.live) {
            if (track.livePackets.empty()) {
                return true;
            }
            const LiveH264Encoder::Packet& made = track.livePackets.front();
            rc = av_new_packet(track.packet.get(), static_cast<int>(made.data.size()));
            if (rc >= 0) {
                std::memcpy(track.packet->data, made.data.data(), made.data.size());
                track.packet->flags = made.keyFrame ? AV_PKT_FLAG_KEY : 0;
            }
            track.livePackets.erase(track.livePackets.begin());
        } else {
            rc = avcodec_receive_packet(track.codec.get(), track.packet.get());
        }
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return true;
        }
        if (rc < 0) {
            return failWith("Encoding failed: " + avError(rc));
        }
        if (track.restoresTimes && !track.sentPts.empty()) {
            track.packet->pts = track.packet->dts = track.sentPts.front();
            track.sentPts.pop_front();
        }
        if (track.isVideo && track.packet->duration <= 0) {
            // Sample durations come from the next sample's time; only the last one needs this: one
            // frame at the expected rate.
            const double fps = track.video.expectedFrameRate > 0 ? track.video.expectedFrameRate : 30.0;
            track.packet->duration = std::llround(kVideoTimescale / fps);
        }
        av_packet_rescale_ts(track.packet.get(), track.codec->time_base, track.stream->time_base);
        track.packet->stream_index = track.stream->index;
        int wrc = 0;
        bool flushed = true;
        {
            std::lock_guard guard(m_muxer->lock);
            // A write of another track that failed has closed the file.
            wrc = m_muxer->format->pb ? av_interleaved_write_frame(m_muxer->format.get(), track.packet.get())
                                      : AVERROR(EIO);
            if (wrc >= 0 && m_muxer->format->pb->error < 0) {
                wrc = m_muxer->format->pb->error;
            }
            if (wrc < 0) {
                cutBackToWholeFragmentsLocked();
            } else {
                noteWholeLengthLocked(); // the muxer may have written out a fragment
                if (!m_finishing &&
                    (!m_muxer->lastFlush ||
                     std::chrono::steady_clock::now() - *m_muxer->lastFlush >= kFragmentFlushInterval)) {
                    flushed = flushFragmentLocked();
                }
            }
        }
        av_packet_unref(track.packet.get());
        if (wrc < 0) {
            return failWith("Writing \"" + m_path.filename().string() + "\" failed: " + avError(wrc),
                            avError(wrc));
        }
        if (!flushed) {
            return false;
        }
    }
}

bool MediaWriter::appendVideo(int index, const PixelBuffer& picture, MediaTime presentationTime) {
    return appendVideo(index, picture, presentationTime, std::nullopt);
}

bool MediaWriter::appendVideo(int index, const PixelBuffer& picture, MediaTime presentationTime,
                              std::optional<PixelArea> changedArea) {
    if (index < 0 || index >= static_cast<int>(m_tracks.size()) || !m_tracks[index]->isVideo) {
        return false;
    }
    Track& track = *m_tracks[index];
    std::lock_guard guard(track.lock);
    if (!isReadyForMoreMediaData() || !presentationTime.isValid()) {
        return false;
    }
    const int64_t startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    MediaTime start;
    {
        std::lock_guard state(m_stateLock);
        start = m_sessionStart;
    }
    if (!start.isValid() || presentationTime < start) {
        return false;
    }
    const int64_t pts = (presentationTime - start).convertedTo(kVideoTimescale).value;
    if (pts <= track.lastPts) {
        return false;
    }

    const PixelBuffer* source = &picture;
    const int width = track.video.width;
    const int height = track.video.height;
    if (picture.width() != width || picture.height() != height) {
        if (!track.scaled) {
            track.scaled = std::make_shared<PixelBuffer>(width, height);
        }
        scaleBgra(picture.data(), static_cast<int>(picture.stride()), picture.width(), picture.height(),
                  track.scaled->data(), static_cast<int>(track.scaled->stride()), width, height, false);
        source = track.scaled.get();
        changedArea.reset();
    }
    if (track.live) {
        // Converted into the encoder's own pictures (only what changed, after the first) while it encodes
        // the frame before; its packets are written as they come out.
        if (track.lastPts == std::numeric_limits<int64_t>::min()) {
            changedArea.reset();
        }
        if (!track.live->append(source->data(), static_cast<int>(source->stride()), changedArea, pts,
                                startedNs, track.livePackets)) {
            return failWith("Encoding failed.");
        }
        track.sentPts.push_back(pts);
        return videoFrameSent(track, pts);
    }
    // The encoder may still hold a reference to the last frame's memory.
    if (av_frame_make_writable(track.frame.get()) < 0) {
        return failWith("Out of memory for the encoder's frames.");
    }
    AVFrame* f = track.frame.get();
    if (track.video.codec == VideoCodec::H264) {
        convertBgraToI420Bt709(source->data(), static_cast<int>(source->stride()), width, height, f->data[0],
                               f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2]);
    } else {
        const uint8_t* src[1] = {source->data()};
        const int srcStride[1] = {static_cast<int>(source->stride())};
        sws_scale(track.sws.get(), src, srcStride, 0, height, f->data, f->linesize);
    }
    f->pts = pts;
    if (const int rc = avcodec_send_frame(track.codec.get(), f); rc < 0) {
        return failWith("Encoding failed: " + avError(rc));
    }
    if (track.restoresTimes) {
        track.sentPts.push_back(pts);
    }
    return videoFrameSent(track, pts);
}

// After a frame went to the encoder at `pts`: the track's times, then whatever packets came out.
bool MediaWriter::videoFrameSent(Track& track, int64_t pts) {
    track.lastPts = pts;
    if (!track.firstPts) {
        track.firstPts = pts;
    }
    const double fps = track.video.expectedFrameRate > 0 ? track.video.expectedFrameRate : 30.0;
    track.endPts = pts + static_cast<int64_t>(std::llround(kVideoTimescale / fps));
    return writePackets(track);
}

bool MediaWriter::encodeAudioFrames(Track& track, bool flush) {
    AVCodecContext* c = track.codec.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    while (av_audio_fifo_size(track.fifo.get()) >= frameSize ||
           (flush && av_audio_fifo_size(track.fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(track.fifo.get()));
        if (av_frame_make_writable(track.frame.get()) < 0) {
            return failWith("Out of memory for the encoder's frames.");
        }
        track.frame->nb_samples = n;
        av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(track.frame->data), n);
        track.frame->pts = track.fifoStart;
        track.fifoStart += n;
        const int rc = avcodec_send_frame(c, track.frame.get());
        if (rc < 0) {
            return failWith("Encoding failed: " + avError(rc));
        }
        if (!writePackets(track)) {
            return false;
        }
    }
    return true;
}

bool MediaWriter::appendAudio(int index, const AudioSampleBuffer& samples) {
    if (index < 0 || index >= static_cast<int>(m_tracks.size()) || m_tracks[index]->isVideo) {
        return false;
    }
    Track& track = *m_tracks[index];
    std::lock_guard guard(track.lock);
    if (!isReadyForMoreMediaData() || samples.channels < 1 || samples.channels > 16 ||
        samples.sampleRate < 1000 || samples.frameCount() <= 0) {
        return false;
    }
    MediaTime start;
    {
        std::lock_guard state(m_stateLock);
        start = m_sessionStart;
    }
    if (!start.isValid()) {
        return false;
    }
    AVCodecContext* c = track.codec.get();
    const int outRate = c->sample_rate;
    if (!track.swr || track.swrRate != samples.sampleRate || track.swrChannels != samples.channels ||
        track.swrFormat != samples.format) {
        track.swr.reset();
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, samples.channels);
        const AVSampleFormat inFormat =
            samples.format == AudioSampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
        // A mono source is spread to both sides at full level rather than at −3 dB.
        SwrContext* swr = nullptr;
        const int rc = swr_alloc_set_opts2(&swr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                                           inFormat, samples.sampleRate, 0, nullptr);
        track.swr.reset(swr);
        av_channel_layout_uninit(&inLayout);
        if (rc < 0 || !track.swr) {
            return failWith("The audio converter could not be set up.");
        }
        if (samples.channels == 1) {
            // A mono source goes to every output channel at full level (not at the −3 dB of a centre
            // speaker downmix).
            std::vector<double> matrix(c->ch_layout.nb_channels, 1.0);
            swr_set_matrix(track.swr.get(), matrix.data(), 1);
        }
        if (swr_init(track.swr.get()) < 0) {
            return failWith("The audio converter could not be set up.");
        }
        track.swrRate = samples.sampleRate;
        track.swrChannels = samples.channels;
        track.swrFormat = samples.format;
    }

    // Convert the whole buffer into planar float at the track's rate.
    const int inCount = static_cast<int>(samples.frameCount());
    const int outCapacity = swr_get_out_samples(track.swr.get(), inCount) + 32;
    std::vector<std::vector<float>> planes(c->ch_layout.nb_channels, std::vector<float>(outCapacity));
    std::vector<uint8_t*> outPtrs;
    for (auto& plane : planes) {
        outPtrs.push_back(reinterpret_cast<uint8_t*>(plane.data()));
    }
    const uint8_t* inPtr = samples.bytes.data();
    const int produced = swr_convert(track.swr.get(), outPtrs.data(), outCapacity, &inPtr, inCount);
    if (produced < 0) {
        return failWith("Audio conversion failed.");
    }
    int skip = 0; // leading converted samples to drop

    // Where this buffer belongs on the file's timeline, in output samples.
    const MediaTime pts = samples.presentationTime.isValid() ? samples.presentationTime : MediaTime();
    const int64_t expected = track.fifoStart + av_audio_fifo_size(track.fifo.get());
    int64_t at = expected;
    if (pts.isValid()) {
        at = static_cast<int64_t>(std::llround((pts - start).seconds() * outRate));
    } else if (!track.audioStarted) {
        at = 0;
    }
    if (!track.audioStarted) {
        if (at < 0) { // begins before the session: cut the part before it
            skip = static_cast<int>(std::min<int64_t>(-at, produced));
            at = 0;
        }
        if (skip >= produced) {
            return true;
        }
        track.audioStarted = true;
        track.fifoStart = at;
        track.firstPts = at - track.codec->initial_padding;
    } else {
        const int64_t drift = at - expected;
        const auto tolerance = static_cast<int64_t>(kAudioDriftTolerance * outRate);
        if (drift > tolerance) {
            // Samples went missing upstream: keep later sound in place with silence.
            std::vector<std::vector<float>> silence(planes.size(), std::vector<float>(drift, 0.0f));
            std::vector<void*> silencePtrs;
            for (auto& plane : silence) {
                silencePtrs.push_back(plane.data());
            }
            av_audio_fifo_write(track.fifo.get(), silencePtrs.data(), static_cast<int>(drift));
        } else if (drift < -tolerance) {
            // Overlaps what was already written: drop the overlapping part.
            skip = static_cast<int>(std::min<int64_t>(-drift, produced));
        }
    }
    if (produced > skip) {
        std::vector<void*> ptrs;
        for (auto& plane : planes) {
            ptrs.push_back(plane.data() + skip);
        }
        if (av_audio_fifo_write(track.fifo.get(), ptrs.data(), produced - skip) < produced - skip) {
            return failWith("Out of memory for audio.");
        }
    }
    return encodeAudioFrames(track, false);
}

std::optional<LiveEncoderStatistics> MediaWriter::liveEncoderStatistics(int index) const {
    if (index < 0 || index >= static_cast<int>(m_tracks.size())) {
        return std::nullopt;
    }
    Track& track = *m_tracks[index];
    std::lock_guard guard(track.lock);
    if (!track.live) {
        return std::nullopt;
    }
    return track.live->statistics();
}

double MediaWriter::writtenSeconds(int index) const {
    if (index < 0 || index >= static_cast<int>(m_tracks.size())) {
        return 0.0;
    }
    Track& track = *m_tracks[index];
    std::lock_guard guard(track.lock);
    if (track.isVideo) {
        return track.lastPts == std::numeric_limits<int64_t>::min()
                   ? 0.0
                   : static_cast<double>(track.endPts) / kVideoTimescale;
    }
    if (!track.codec) {
        return 0.0;
    }
    return static_cast<double>(track.fifoStart + (track.fifo ? av_audio_fifo_size(track.fifo.get()) : 0)) /
           track.codec->sample_rate;
}

void MediaWriter::finish() {
    if (m_status != Status::Writing || m_finishing.exchange(true)) {
        throw PlatformError("The writer is not writing.");
    }
    bool ok = true;
    for (auto& track : m_tracks) {
        std::lock_guard guard(track->lock); // waits for an append in flight
        if (!ok) {
            continue;
        }
        if (!track->isVideo && !encodeAudioFrames(*track, true)) {
            ok = false;
            continue;
        }
        if (track->live) {
            if (!track->live->flush(track->livePackets)) {
                ok = failWith("Encoding failed.");
                continue;
            }
        } else if (const int rc = avcodec_send_frame(track->codec.get(), nullptr);
                   rc < 0 && rc != AVERROR_EOF) {
            ok = failWith("Encoding failed: " + avError(rc));
            continue;
        }
        ok = writePackets(*track);
    }
    {
        std::lock_guard guard(m_muxer->lock);
        if (ok && !m_muxer->format->pb) {
            ok = false; // a failed write closed the file (and reported it)
        }
        if (ok) {
            int rc = av_write_trailer(m_muxer->format.get());
            // The movie muxer's trailer returns the size of what it wrote last, and a write error then
            // stays in the file's context only.
            if (rc >= 0 && m_muxer->format->pb->error < 0) {
                rc = m_muxer->format->pb->error;
            }
            if (rc < 0) {
                cutBackToWholeFragmentsLocked();
                ok = failWith("Completing \"" + m_path.filename().string() + "\" failed: " + avError(rc),
                              avError(rc));
            }
        }
        if (m_muxer->format->pb) {
            avio_closep(&m_muxer->format->pb);
        }
    }
    if (!ok) {
        throw PlatformError(errorDescription());
    }
    remuxWithIndexAtFront();
    m_status = Status::Completed;
}

void MediaWriter::remuxWithIndexAtFront() {
    // The rewrite needs room for a second copy. On a disk without it, it would only fail at the end, and
    // meanwhile take the room that the recording's other files need to be finished.
    std::error_code sizeError;
    const auto length = std::filesystem::file_size(m_path, sizeError);
    struct statvfs disk {};
    if (sizeError ||
        (::statvfs(m_path.parent_path().empty() ? "." : m_path.parent_path().c_str(), &disk) == 0 &&
         static_cast<uintmax_t>(disk.f_bavail) * disk.f_frsize < length + kRewriteHeadroom)) {
        return;
    }
    const std::filesystem::path temporary =
        m_path.parent_path() / ("." + m_path.filename().string() + ".finishing");
    AvInputPtr input;
    AvOutputPtr output;
    AvOptions inOptions;
    inOptions.set("protocol_whitelist", "file");
    AVFormatContext* opened = nullptr;
    bool ok = avformat_open_input(&opened, fileUrl(m_path).c_str(), av_find_input_format("mov"),
                                  inOptions.slot()) >= 0;
    input.reset(opened);
    AVFormatContext* in = input.get();
    ok = ok && avformat_find_stream_info(in, nullptr) >= 0;
    AVFormatContext* made = nullptr;
    ok = ok && avformat_alloc_output_context2(&made, nullptr, muxerName(m_type), nullptr) >= 0;
    output.reset(made);
    AVFormatContext* out = output.get();
    if (ok) {
        for (unsigned i = 0; i < in->nb_streams && ok; ++i) {
            AVStream* s = avformat_new_stream(out, nullptr);
            ok = s && avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) >= 0;
            if (ok) {
                s->time_base = in->streams[i]->time_base;
                s->avg_frame_rate = in->streams[i]->avg_frame_rate;
            }
        }
    }
    if (ok) {
        // The index is moved to the front by re-reading the file, which needs its name.
        out->url = av_strdup(fileUrl(temporary).c_str());
        ok = avio_open(&out->pb, out->url, AVIO_FLAG_WRITE) >= 0;
    }
    if (ok) {
        AvOptions options;
        options.set("movflags", "+faststart");
        ok = avformat_write_header(out, options.slot()) >= 0;
    }
    // Where the tracks end, in seconds from the session's start (none: where their samples end).
    std::optional<double> endSeconds;
    {
        std::lock_guard guard(m_stateLock);
        if (m_sessionEnd.isValid() && m_sessionStart.isValid()) {
            endSeconds = (m_sessionEnd - m_sessionStart).seconds();
        }
    }
    if (ok) {
        AvPacketPtr packetHandle(av_packet_alloc());
        AVPacket* packet = packetHandle.get();
        ok = packet != nullptr;
        std::vector<std::optional<int64_t>> shift(in->nb_streams);
        // Each stream's latest packet waits for the next one: the fragmented file gives no durations, and
        // the last packet needs one (the others take theirs from the next time).
        std::vector<AvPacketPtr> held(in->nb_streams);
        auto write = [&](AVPacket* p) { ok = ok && av_interleaved_write_frame(out, p) >= 0; };
        while (ok && av_read_frame(in, packet) >= 0) {
            const int index = packet->stream_index;
            const AVStream* from = in->streams[index];
            const Track* track = index < static_cast<int>(m_tracks.size()) ? m_tracks[index].get() : nullptr;
            if (!shift[index]) {
                // Put the track's first sample back where it was appended (see Track::firstPts).
                int64_t intended = 0;
                if (track && track->firstPts) {
                    intended = av_rescale_q(*track->firstPts, track->codec->time_base, from->time_base);
                }
                shift[index] = intended - (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            }
            if (packet->pts != AV_NOPTS_VALUE) {
                packet->pts += *shift[index];
            }
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts += *shift[index];
            }
            if (packet->duration <= 0 && track) {
                const double fps = track->video.expectedFrameRate > 0 ? track->video.expectedFrameRate : 30.0;
                packet->duration =
                    track->isVideo
                        ? av_rescale_q(std::llround(kVideoTimescale / fps), {1, kVideoTimescale},
                                       from->time_base)
                        : av_rescale_q(track->codec->frame_size > 0 ? track->codec->frame_size : 1024,
                                       track->codec->time_base, from->time_base);
            }
            if (endSeconds && packet->pts != AV_NOPTS_VALUE) {
                // A sample that starts at the end or later is left out; the one that runs over it is cut
                // short there (the index gives each sample its duration, so the track ends exactly there).
                const auto end = static_cast<int64_t>(std::llround(*endSeconds / av_q2d(from->time_base)));
                if (packet->pts >= end) {
                    av_packet_unref(packet);
                    continue;
                }
                if (packet->duration > 0 && packet->pts + packet->duration > end) {
                    packet->duration = end - packet->pts;
                }
            }
            av_packet_rescale_ts(packet, from->time_base, out->streams[index]->time_base);
            packet->pos = -1;
            if (held[index]) {
                write(held[index].get());
            }
            held[index].reset(av_packet_clone(packet));
            av_packet_unref(packet);
        }
        for (size_t index = 0; index < held.size(); ++index) {
            AVPacket* p = held[index].get();
            if (!p) {
                continue;
            }
            const Track* track = index < m_tracks.size() ? m_tracks[index].get() : nullptr;
            if (endSeconds && track && track->isVideo && p->pts != AV_NOPTS_VALUE) {
                // The last picture shows until the end (a still screen or a camera frame grabbed just
                // before it would else end the track early).
                const auto end =
                    static_cast<int64_t>(std::llround(*endSeconds / av_q2d(out->streams[index]->time_base)));
                if (end > p->pts + p->duration) {
                    p->duration = end - p->pts;
                }
            }
            write(p);
        }
        ok = ok && av_write_trailer(out) >= 0;
    }
    output.reset(); // closes the temporary before it is renamed
    input.reset();
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temporary, m_path, ec);
    }
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
    }
}

void MediaWriter::cancel() {
    if (m_status == Status::Completed || m_status == Status::Cancelled) {
        return;
    }
    m_finishing = true;
    for (auto& track : m_tracks) {
        std::lock_guard guard(track->lock);
    }
    const bool hadFile = m_muxer->headerWritten;
    {
        std::lock_guard guard(m_muxer->lock);
        if (m_muxer->format && m_muxer->format->pb) {
            avio_closep(&m_muxer->format->pb);
        }
    }
    if (hadFile) {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    m_status = Status::Cancelled;
}

} // namespace qv
