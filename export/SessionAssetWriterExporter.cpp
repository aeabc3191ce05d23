#include "export/SessionAssetWriterExporter.h"

#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "export/ThumbnailGenerator.h"
#include "gl/EglContext.h"
#include "gl/GlContext.h"
#include "media/AudioMixGraph.h"
#include "media/MediaError.h"
#include "media/VideoFrameSource.h"
#include "platform/FileExtension.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "render/GlFrameReadback.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/RenderError.h"
#include "render/SoftwareFrameRenderer.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <stdexcept>

namespace qv {

namespace {

// Frames drawn but not yet appended: enough for the GPU, the read-back and the encoder to work on
// different frames at once, few enough to bound memory. Each costs a read-back buffer and a pool buffer
// (two copies of the picture: 29 MiB at 1440p, 66 MiB at 2160p), so above 1080p there are two.
int framesInFlight(int width, int height) {
    return static_cast<int64_t>(width) * height > int64_t{1920} * 1088 ? 2 : 3;
}
// Decoder threads. Above 1080p each holds pictures of its own (about 35 MiB apiece at 4K); two keep the
// decoding of the next picture beside the drawing of this one, and the codec's choice (one per CPU) made
// the decoder alone hold ~300 MiB of a 4K export. Up to 1080p three keep well ahead of a ~140 frames/s
// export; the codec's choice (nine frame threads on eight CPUs) made a 1080p export ~5 % slower, its
// threads crowding the encoder's.
constexpr DecoderThreads kDecoderThreads{3, 2};
// How far the audio may run ahead of the appended video, so that the file interleaves and the muxer
// holds little in memory.
constexpr double kAudioLeadSeconds = 1.0;
constexpr size_t kAudioChunkFrames = 4800; // 0.1 s at 48 kHz
// How often a wait for a drawn frame looks at the shared failure.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// value/timescale seconds on the 1/600 s grid, halves away from zero.
std::optional<int64_t> onCompositionGrid(MediaTime t) {
    if (!t.isValid()) {
        return std::nullopt;
    }
    const __int128 scaled = static_cast<__int128>(t.value) * kCompositionTimescale;
    __int128 q = scaled / t.timescale;
    const __int128 r = scaled % t.timescale;
    if (2 * (r < 0 ? -r : r) >= t.timescale) {
        q += scaled < 0 ? -1 : 1;
    }
    return static_cast<int64_t>(q);
}

} // namespace

int SessionAssetWriterExporter::cpuRendererThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cpus = CPU_COUNT(&set);
    }
    return std::clamp(cpus / 2, 1, 4);
}

int SessionAssetWriterExporter::cpuDrawLanes(Size encodedSize) {
    const bool large = encodedSize.width * encodedSize.height > 1920.0 * 1088;
    return !large && cpuRendererThreads() >= 2 ? 2 : 1;
}

namespace {

SessionAssetComposerError failureText(const std::string& text, const char* fallback) {
    return SessionAssetComposerError::exportFailed(text.empty() ? fallback : text);
}

// The inputs of each output frame, made in order on a thread of their own a little ahead of the
// drawing: the frame state, then the display's and the webcam's pictures. The decoding thus overlaps
// the drawing of the frames before. At most `kAheadFrames` wait, and only one where a frame's pictures
// are large (a 4K picture is ~33 MiB): the pool buffers they hold are the cost.
class FrameFeeder {
public:
    struct Item {
        MediaTime time;
        std::optional<FrameState> frame;
        RenderFrameInputs inputs;
        std::exception_ptr failure; // this frame's inputs could not be made; the feed ends with it
    };

    FrameFeeder(const SceneEvaluator& evaluator, VideoFrameSource& display, VideoFrameSource* webcam,
                const std::vector<MediaTime>& times)
        : m_evaluator(evaluator)
        , m_display(display)
        , m_webcam(webcam)
        , m_times(times)
        , m_queue(std::make_unique<SerialQueue>("com.pelmora.quorvane.export.decoder")) {
        m_queue->async([this] { feed(); });
    }
    ~FrameFeeder() {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_queue.reset();
    }
    FrameFeeder(const FrameFeeder&) = delete;
    FrameFeeder& operator=(const FrameFeeder&) = delete;

    // The next frame's inputs, or none when they are not ready within `slice`.
    std::optional<Item> next(std::chrono::milliseconds slice) {
        std::unique_lock guard(m_lock);
        if (!m_changed.wait_for(guard, slice, [&] { return !m_ready.empty(); })) {
            return std::nullopt;
        }
        Item item = std::move(m_ready.front());
        m_ready.pop_front();
        m_readyBytes -= bytesOf(item);
        guard.unlock();
        m_changed.notify_all();
        return item;
    }

    // Seconds the feeding thread spent (read after the feed ended or stopped).
    double decodeSeconds() {
        std::lock_guard guard(m_lock);
        return m_decodeSeconds;
    }
    double evaluateSeconds() {
        std::lock_guard guard(m_lock);
        return m_evaluateSeconds;
    }

private:
    static constexpr size_t kAheadFrames = 2;
    static constexpr size_t kAheadBytes = 48u << 20;

    static size_t bytesOf(const Item& item) {
        size_t bytes = 0;
        for (const auto* picture : {&item.inputs.displayPixelBuffer, &item.inputs.webcamPixelBuffer}) {
            if (*picture) {
                bytes += (*picture)->byteCount();
            }
        }
        return bytes;
    }

    void feed() {
        size_t lastBytes = 0;
        for (const MediaTime& t : m_times) {
            {
                std::unique_lock guard(m_lock);
                m_changed.wait(guard, [&] {
                    return m_stopping || m_ready.empty() ||
                           (m_ready.size() < kAheadFrames && m_readyBytes + lastBytes <= kAheadBytes);
                });
                if (m_stopping) {
                    return;
                }
            }
            Item item;
            item.time = t;
            double evaluating = 0;
            double decoding = 0;
            try {
                auto begin = Clock::now();
                item.frame = m_evaluator.frameState(t.seconds());
                evaluating = secondsSince(begin);
                if (!item.frame) {
                    throw SessionAssetComposerError::exportFailed("Could not evaluate frame state.");
                }
                begin = Clock::now();
                try {
                    if (auto picture = m_display.frame(t)) {
                        item.inputs.displayPixelBuffer = picture->pixels;
                    }
                    if (m_webcam) {
                        if (auto picture = m_webcam->frame(t)) {
                            item.inputs.webcamPixelBuffer = picture->pixels;
                        }
                    }
                } catch (const std::exception& error) {
                    throw failureText(error.what(), "Video reader failed during export.");
                }
                decoding = secondsSince(begin);
            } catch (...) {
                item.failure = std::current_exception();
            }
            const bool failed = item.failure != nullptr;
            lastBytes = bytesOf(item);
            {
                std::lock_guard guard(m_lock);
                m_evaluateSeconds += evaluating;
                m_decodeSeconds += decoding;
                m_readyBytes += lastBytes;
                m_ready.push_back(std::move(item));
            }
            m_changed.notify_all();
            if (failed) {
                return;
            }
        }
    }

    const SceneEvaluator& m_evaluator;
    VideoFrameSource& m_display;
    VideoFrameSource* m_webcam;
    const std::vector<MediaTime>& m_times;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_ready;
    size_t m_readyBytes = 0;
    bool m_stopping = false;
    double m_decodeSeconds = 0;
    double m_evaluateSeconds = 0;
    std::unique_ptr<SerialQueue> m_queue; // last: its thread uses everything above
};

// A CPU renderer and the thread it draws on. The renderer's caches assume one sequence drawn in order,
// so a lane draws every n-th frame of the export, in order.
struct DrawLane {
    std::unique_ptr<SoftwareFrameRenderer> renderer;
    std::unique_ptr<SerialQueue> queue; // destroyed first: its thread draws with the renderer
};

} // namespace

// What the frame loop, the writer queue and the audio queue share. `lock` guards every field; `changed`
// is notified on each change, so every wait also wakes on a failure.
struct SessionAssetWriterExporter::Run {
    // A frame's slot, freed when the last of its holders (the writer queue, the thumbnail queue) lets
    // go of it. Never dropped while `lock` is held.
    struct SlotRelease {
        explicit SlotRelease(Run& owner)
            : run(owner) {}
        ~SlotRelease() { run.releaseSlot(); }
        SlotRelease(const SlotRelease&) = delete;
        SlotRelease& operator=(const SlotRelease&) = delete;
        Run& run;
    };
    using Slot = std::shared_ptr<SlotRelease>;

    struct PendingFrame {
        PixelBufferRef pixelBuffer;
        MediaTime presentationTime;
        Slot slot;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure; // the first failure of any stage; never replaced
    int inFlight = 0;           // frames given a slot and not yet appended (or dropped)
    double videoWrittenUntil = 0;
    bool videoFinished = false;
    bool audioDone = false;
    double appendSeconds = 0;
    double audioSeconds = 0;
    double thumbnailSeconds = 0;

    // Writer queue only.
    std::vector<PendingFrame> pending;
    int appendedFrameCount = 0;

    void fail(std::exception_ptr error) {
        {
            std::lock_guard guard(lock);
            if (!failure) {
                failure = std::move(error);
            }
        }
        changed.notify_all();
    }
    bool hasFailed() {
        std::lock_guard guard(lock);
        return failure != nullptr;
    }
    void throwIfFailed() {
        std::exception_ptr error;
        {
            std::lock_guard guard(lock);
            error = failure;
        }
        if (error) {
            std::rethrow_exception(error);
        }
    }
    void releaseSlot() {
        {
            std::lock_guard guard(lock);
            --inFlight;
        }
        changed.notify_all();
    }
};

SessionAssetWriterExporter::SessionAssetWriterExporter(BuiltSessionAsset asset,
                                                       std::filesystem::path outputURL,
                                                       ExportProgress progress,
                                                       ThumbnailGenerator* thumbnailGenerator,
                                                       MainThreadPoster mainThread)
    : m_asset(std::move(asset))
    , m_outputURL(std::move(outputURL))
    , m_progress(std::move(progress))
    , m_thumbnailGenerator(thumbnailGenerator)
    , m_mainThread(std::move(mainThread)) {}

SessionAssetWriterExporter::~SessionAssetWriterExporter() = default;

ExportStageTimes SessionAssetWriterExporter::stageTimes() const {
    std::lock_guard guard(m_timesLock);
    return m_times;
}

bool SessionAssetWriterExporter::drawsOnCpu(ExportRenderer choice, bool softwareRasteriser) {
    switch (choice) {
    case ExportRenderer::gl:
        return false;
    case ExportRenderer::cpu:
        return true;
    case ExportRenderer::automatic:
        break;
    }
    return softwareRasteriser;
}

std::vector<MediaTime> SessionAssetWriterExporter::frameTimes(MediaTime duration, MediaTime frameDuration) {
    const auto d = onCompositionGrid(duration);
    const auto step = onCompositionGrid(frameDuration);
    std::vector<MediaTime> times;
    if (!d || !step || *d <= 0 || *step <= 0) {
        return times;
    }
    times.reserve(static_cast<size_t>(*d / *step + 1));
    for (int64_t t = 0; t < *d; t += *step) {
        times.emplace_back(t, kCompositionTimescale);
    }
    return times;
}

VideoTrackSettings SessionAssetWriterExporter::videoOutputSettings(Size encodedSize,
                                                                   MediaTime frameDuration) {
    const double seconds = frameDuration.isValid() ? frameDuration.seconds() : 0;
    const double fps = seconds > 0 ? 1 / seconds : 30;
    const double r = std::max(fps, 1.0);
    const double w = std::floor(encodedSize.width);
    const double h = std::floor(encodedSize.height);
    VideoTrackSettings settings;
    settings.codec = VideoCodec::H264;
    settings.width = static_cast<int>(w);
    settings.height = static_cast<int>(h);
    settings.averageBitRate =
        std::max<int64_t>(2'500'000, static_cast<int64_t>(std::floor(w * h * r * 0.05)));
    const auto rate = static_cast<int>(std::lround(r));
    settings.expectedFrameRate = rate;
    settings.maxKeyFrameInterval = rate; // at most one second of output between key frames
    settings.expectsMediaDataInRealTime = false;
    return settings;
}

MediaFileType SessionAssetWriterExporter::outputFileType(const std::filesystem::path& outputURL) {
    const std::string ext = lowercaseExtension(outputURL);
    if (ext == "mp4") {
        return MediaFileType::MPEG4;
    }
    if (ext == "mov") {
        return MediaFileType::QuickTimeMovie;
    }
    throw SessionAssetComposerError::unsupportedOutputType();
}

Size SessionAssetWriterExporter::encodedSize(Size renderSize) {
    auto even = [](double side) {
        if (!std::isfinite(side) || side < 2) {
            return 2.0;
        }
        return 2 * std::floor(std::floor(side) / 2);
    };
    return {even(renderSize.width), even(renderSize.height)};
}

std::filesystem::path SessionAssetWriterExporter::run() {
    const auto started = Clock::now();
    std::error_code ignored;
    std::filesystem::remove(m_outputURL, ignored);

    ExportStageTimes times;
    Run state;

    // The pictures are decoded (and the frame states evaluated) ahead, on the feeder's thread, from the
    // start: a decoder's first pictures take a while (a quarter of a second for 1080p H.264 on its frame
    // threads), which the making of the context, the renderers and the writer then hides.
    const MediaTime duration = m_asset.composition.duration();
    const std::vector<MediaTime> outputTimes = frameTimes(duration, m_asset.frameDuration);
    std::optional<VideoFrameSource> display; // forward-only over the decoded tracks
    std::optional<VideoFrameSource> webcam;
    std::optional<FrameFeeder> feeder;
    try {
        display.emplace(m_asset.composition, m_asset.displayTrack, kDecoderThreads);
        if (m_asset.webcamTrack) {
            webcam.emplace(m_asset.composition, *m_asset.webcamTrack, kDecoderThreads);
        }
        feeder.emplace(m_asset.evaluator, *display, webcam ? &*webcam : nullptr, outputTimes);
    } catch (...) {
        times.totalSeconds = secondsSince(started);
        std::lock_guard guard(m_timesLock);
        m_times = times;
        throw;
    }

    // The GPU side lives on this thread, in this context; destroyed before the feeder, after the rest.
    std::unique_ptr<EglContext> context;
    try {
        context = EglContext::create();
    } catch (const std::exception&) {
        throw SessionAssetComposerError::exportFailed("GPU renderer is unavailable.");
    }
    // Without a GPU the frames are drawn on the CPU straight into the writer's buffers, by the draw
    // lanes; the GL renderer is then not made at all.
    std::unique_ptr<GlSceneRenderer> renderer;
    std::vector<DrawLane> lanes;
    times.cpuRenderer = drawsOnCpu(m_renderer, CurrentGlContext::isSoftwareRasteriser());
    if (times.cpuRenderer) {
        const int laneCount = cpuDrawLanes(encodedSize(m_asset.renderSize));
        for (int i = 0; i < laneCount; ++i) {
            DrawLane lane;
            lane.renderer = std::make_unique<SoftwareFrameRenderer>(m_asset.scene, cpuRendererThreads());
            lane.queue = std::make_unique<SerialQueue>("com.pelmora.quorvane.export.draw");
            lanes.push_back(std::move(lane));
        }
    } else {
        renderer = GlSceneRenderer::create(m_asset.scene);
        if (!renderer) {
            throw SessionAssetComposerError::exportFailed("GPU renderer is unavailable.");
        }
    }

    const MediaFileType fileType = outputFileType(m_outputURL);
    const Size encoded = encodedSize(m_asset.renderSize);
    const int width = static_cast<int>(encoded.width);
    const int height = static_cast<int>(encoded.height);

    std::unique_ptr<MediaWriter> writer;
    std::unique_ptr<SerialQueue> writerQueue;
    std::unique_ptr<SerialQueue> audioQueue;
    std::unique_ptr<SerialQueue> thumbnailQueue;
    std::unique_ptr<GlOffscreenTarget> target;
    std::unique_ptr<GlFrameReadback> readback;

    // Every failure from here on: stop the other stages, wait for them, drop the encoders' state and the
    // partial file, free the GPU objects, and pass the first failure on.
    auto abandon = [&](std::exception_ptr error) {
        state.fail(error);
        feeder.reset();
        audioQueue.reset();  // the pump stops at its next look at the failure
        writerQueue.reset(); // frames still queued are dropped, not appended
        thumbnailQueue.reset();
        lanes.clear();
        if (writer) {
            writer->cancel();
        }
        std::error_code ec;
        std::filesystem::remove(m_outputURL, ec);
        std::filesystem::remove(
            m_outputURL.parent_path() / ("." + m_outputURL.filename().string() + ".finishing"), ec);
        readback.reset();
        target.reset();
        renderer.reset();
        context.reset();
        times.appendSeconds = state.appendSeconds;
        times.audioSeconds = state.audioSeconds;
        times.thumbnailSeconds = state.thumbnailSeconds;
        times.totalSeconds = secondsSince(started);
        std::lock_guard guard(m_timesLock);
        m_times = times;
    };

    try {
        writer = std::make_unique<MediaWriter>(m_outputURL, fileType);
        int videoTrack = 0;
        try {
            videoTrack = writer->addVideoTrack(videoOutputSettings(encoded, m_asset.frameDuration));
        } catch (const PlatformError&) {
            throw SessionAssetComposerError::exportFailed("Couldn't add the export video input.");
        }

        // Audio: the edited mix of every audio track, when there is one.
        std::shared_ptr<AudioMixGraph> mixGraph;
        int audioTrack = -1;
        if (!m_asset.composition.tracks(MediaKind::audio).empty()) {
            const AudioMix mix = m_asset.audioMix.value_or(
                SessionAssetComposer::makeAudioMix(m_asset.composition).value_or(AudioMix{}));
            mixGraph = std::make_shared<AudioMixGraph>(m_asset.composition, mix);
            try {
                audioTrack = writer->addAudioTrack(
                    AudioTrackSettings{AudioMixGraph::kSampleRate, AudioMixGraph::kChannels, 128000});
            } catch (const PlatformError&) {
                throw SessionAssetComposerError::exportFailed("Couldn't add the export audio input.");
            }
        }

        try {
            writer->startWriting();
        } catch (const PlatformError& error) {
            throw failureText(error.what(), "Failed to start the export writer.");
        }
        writer->startSession(MediaTime::zero());

        const double total = std::max<double>(1, static_cast<double>(outputTimes.size()));
        const MediaTime frameDuration = m_asset.frameDuration;

        writerQueue = std::make_unique<SerialQueue>("com.pelmora.quorvane.export.writer");
        audioQueue = std::make_unique<SerialQueue>("com.pelmora.quorvane.export.audio");

        // The audio pump: mixes and appends until the end of the mix, never further than a second
        // ahead of the video, and stops at the first failure anywhere.
        if (mixGraph) {
            MediaWriter* w = writer.get();
            audioQueue->async([&state, mixGraph, w, audioTrack] {
                std::vector<float> chunk(kAudioChunkFrames * AudioMixGraph::kChannels);
                int64_t position = 0;
                try {
                    for (;;) {
                        {
                            std::unique_lock guard(state.lock);
                            state.changed.wait(guard, [&] {
                                return state.failure || state.videoFinished ||
                                       static_cast<double>(position) / AudioMixGraph::kSampleRate <=
                                           state.videoWrittenUntil + kAudioLeadSeconds;
                            });
                            if (state.failure) {
                                break; // the audio export is cancelled with the run
                            }
                        }
                        const auto begin = Clock::now();
                        size_t n = 0;
                        try {
                            n = mixGraph->read(chunk.data(), kAudioChunkFrames);
                        } catch (const std::exception& error) {
                            throw failureText(error.what(), "Audio reader failed during export.");
                        }
                        if (n == 0) {
                            break;
                        }
                        AudioSampleBuffer samples;
                        samples.format = AudioSampleFormat::Float32;
                        samples.sampleRate = AudioMixGraph::kSampleRate;
                        samples.channels = AudioMixGraph::kChannels;
                        samples.presentationTime = MediaTime(position, AudioMixGraph::kSampleRate);
                        const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
                        samples.bytes.assign(bytes, bytes + n * AudioMixGraph::kChannels * sizeof(float));
                        if (!w->appendAudio(audioTrack, samples)) {
                            throw failureText(w->errorDescription(), "Failed to append export audio.");
                        }
                        position += static_cast<int64_t>(n);
                        std::lock_guard guard(state.lock);
                        state.audioSeconds += secondsSince(begin);
                    }
                } catch (...) {
                    state.fail(std::current_exception());
                }
                {
                    std::lock_guard guard(state.lock);
                    state.audioDone = true;
                }
                state.changed.notify_all();
            });
        }

        // The writer queue's part: appends in presentation order and frees each frame's slot.
        MediaWriter* w = writer.get();
        const ExportProgress progress = m_progress;
        const MainThreadPoster post = m_mainThread;
        auto enqueueRenderedFrame = [&state, w, videoTrack, total, frameDuration, progress,
                                     post](PixelBufferRef buffer, MediaTime t, Run::Slot slot) {
            state.pending.push_back({std::move(buffer), t, std::move(slot)});
            std::stable_sort(state.pending.begin(), state.pending.end(),
                             [](const Run::PendingFrame& a, const Run::PendingFrame& b) {
                                 return a.presentationTime < b.presentationTime;
                             });
            while (!state.pending.empty()) {
                Run::PendingFrame frame = std::move(state.pending.front());
                state.pending.erase(state.pending.begin());
                if (!state.hasFailed()) {
                    const auto begin = Clock::now();
                    const bool appended =
                        w->appendVideo(videoTrack, *frame.pixelBuffer, frame.presentationTime);
                    const double spent = secondsSince(begin);
                    if (appended) {
                        const double fraction = ++state.appendedFrameCount / total;
                        {
                            std::lock_guard guard(state.lock);
                            state.appendSeconds += spent;
                            state.videoWrittenUntil = (frame.presentationTime + frameDuration).seconds();
                        }
                        // 1.0 is reported once, when the file is finished.
                        if (progress && fraction < 1) {
                            if (post) {
                                post([progress, fraction] { progress(fraction); });
                            } else {
                                progress(fraction);
                            }
                        }
                    } else {
                        state.fail(std::make_exception_ptr(
                            failureText(w->errorDescription(), "Failed to append an export frame.")));
                    }
                }
                frame.slot.reset();
            }
        };

        auto checkForFailure = [&] {
            state.throwIfFailed();
            if (writer->status() == MediaWriter::Status::Failed) {
                throw failureText(writer->errorDescription(), "Writer failed during export.");
            }
        };

        // Frames in flight: besides those the writer works on, one more per draw lane beyond the first.
        const int maxInFlight =
            framesInFlight(width, height) + std::max(0, static_cast<int>(lanes.size()) - 1);
        if (renderer) {
            target = std::make_unique<GlOffscreenTarget>(width, height);
            readback = std::make_unique<GlFrameReadback>(maxInFlight);
        }
        PixelBufferPool framePool(width, height, static_cast<size_t>(maxInFlight) + 1);
        if (m_thumbnailGenerator) {
            thumbnailQueue = std::make_unique<SerialQueue>("com.pelmora.quorvane.export.thumb");
        }

        // A complete frame, in presentation order: offered to the thumbnail choice on its own queue (in
        // the same order as before, so the same frame wins) and handed to the writer queue. Its slot is
        // free once both are done with it.
        auto handOver = [&](PixelBufferRef pixels, MediaTime time, Run::Slot slot) {
            if (thumbnailQueue) {
                thumbnailQueue->async([&state, generator = m_thumbnailGenerator, pixels, time, slot] {
                    if (state.hasFailed()) {
                        return;
                    }
                    const auto offered = Clock::now();
                    generator->consider(*pixels, time.seconds());
                    const double spent = secondsSince(offered);
                    std::lock_guard guard(state.lock);
                    state.thumbnailSeconds += spent;
                });
            }
            writerQueue->async([enqueueRenderedFrame, pixels = std::move(pixels), time,
                                slot = std::move(slot)] { enqueueRenderedFrame(pixels, time, slot); });
        };

        struct GpuFrame {
            GlFrameReadback::Ticket ticket;
            MediaTime time;
            Run::Slot slot;
        };
        std::deque<GpuFrame> onGpu;

        // The "GPU completion" of a frame: wait for its read-back (looking at the shared failure between
        // slices), then hand it on.
        auto completeOldest = [&] {
            GpuFrame frame = std::move(onGpu.front());
            onGpu.pop_front();
            const auto begin = Clock::now();
            PixelBufferRef pixels = framePool.acquire();
            try {
                while (!readback->finish(frame.ticket, *pixels, kWaitSlice)) {
                    checkForFailure();
                }
            } catch (const SessionAssetComposerError&) {
                throw;
            } catch (const std::exception& error) {
                throw failureText(error.what(), "GPU rendering failed during export.");
            }
            times.readbackSeconds += secondsSince(begin);
            handOver(std::move(pixels), frame.time, std::move(frame.slot));
        };

        // A frame drawn on a CPU draw lane. `done`, `seconds` and `failure` are guarded by the run's lock.
        struct DrawJob {
            MediaTime time;
            PixelBufferRef pixels;
            Run::Slot slot;
            bool done = false;
            double seconds = 0;
            std::exception_ptr failure;
        };
        std::deque<std::shared_ptr<DrawJob>> drawing; // in presentation order

        // The oldest frame on the lanes, once drawn, handed on; `wait`: else only when already drawn.
        auto completeDrawn = [&](bool wait) {
            std::shared_ptr<DrawJob> job = drawing.front();
            const auto begin = Clock::now();
            {
                std::unique_lock guard(state.lock);
                if (wait) {
                    state.changed.wait(guard, [&] { return job->done || state.failure; });
                } else if (!job->done) {
                    return false;
                }
            }
            times.drawWaitSeconds += secondsSince(begin);
            drawing.pop_front();
            checkForFailure();
            if (job->failure) {
                std::rethrow_exception(job->failure);
            }
            times.renderSeconds += job->seconds;
            ++times.frames;
            handOver(std::move(job->pixels), job->time, std::move(job->slot));
            return true;
        };

        auto acquireSlot = [&]() -> Run::Slot {
            std::unique_lock guard(state.lock);
            while (state.inFlight >= maxInFlight && !state.failure) {
                if (!onGpu.empty()) {
                    guard.unlock();
                    completeOldest();
                    guard.lock();
                    continue;
                }
                const auto begin = Clock::now();
                state.changed.wait_for(guard, kWaitSlice);
                times.slotWaitSeconds += secondsSince(begin);
            }
            if (state.failure) {
                std::rethrow_exception(state.failure);
            }
            ++state.inFlight;
            return std::make_shared<Run::SlotRelease>(state);
        };

        auto nextInputs = [&] {
            const auto begin = Clock::now();
            for (;;) {
                if (auto item = feeder->next(kWaitSlice)) {
                    times.pictureWaitSeconds += secondsSince(begin);
                    if (item->failure) {
                        std::rethrow_exception(item->failure);
                    }
                    return std::move(*item);
                }
                checkForFailure();
            }
        };

        for (size_t index = 0; index < outputTimes.size(); ++index) {
            checkForFailure();
            // Hand on what the lanes have drawn meanwhile, without waiting for the rest.
            while (!drawing.empty() && completeDrawn(false)) {
            }
            FrameFeeder::Item item = nextInputs();
            const MediaTime t = item.time;

            // A frame without a screen picture is drawn without one: the pass starts by clearing the
            // whole target, so nothing of an earlier frame shows through.
            if (!lanes.empty()) {
                // Each lane draws every lanes.size()-th frame, so its renderer sees one sequence in order.
                if (drawing.size() >= lanes.size()) {
                    completeDrawn(true);
                }
                auto job = std::make_shared<DrawJob>();
                job->time = t;
                job->slot = acquireSlot();
                job->pixels = framePool.acquire();
                DrawLane& lane = lanes[index % lanes.size()];
                lane.queue->async([&state, cpu = lane.renderer.get(), job, frame = std::move(*item.frame),
                                   inputs = std::move(item.inputs)] {
                    const auto begin = Clock::now();
                    std::exception_ptr failure;
                    try {
                        cpu->drawFrame(frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer,
                                       *job->pixels);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    {
                        std::lock_guard guard(state.lock);
                        job->seconds = secondsSince(begin);
                        job->failure = failure;
                        job->done = true;
                    }
                    state.changed.notify_all();
                });
                drawing.push_back(std::move(job));
                continue;
            }

            const FrameState& frame = *item.frame;
            Run::Slot slot = acquireSlot();
            const auto begin = Clock::now();
            const Rect frameViewport(0, 0, frame.renderSize.width, frame.renderSize.height);
            renderer->update(m_asset.scene, frame, item.inputs);
            if (!renderer->encodeFrame(frame, item.inputs.displayPixelBuffer, item.inputs.webcamPixelBuffer,
                                       target->target(), frameViewport, encoded)) {
                throw SessionAssetComposerError::exportFailed("Failed to encode an export frame.");
            }
            const auto ticket = readback->start(target->target());
            if (!ticket) {
                throw SessionAssetComposerError::exportFailed("Failed to create an export GPU texture.");
            }
            onGpu.push_back({*ticket, t, std::move(slot)});
            times.renderSeconds += secondsSince(begin);
            ++times.frames;

            // Hand on whatever the GPU has finished meanwhile, without waiting for the rest.
            while (!onGpu.empty() && readback->isReady(onGpu.front().ticket)) {
                completeOldest();
            }
        }

        // Every drawn frame handed on, then appended (or dropped after a failure).
        while (!drawing.empty()) {
            completeDrawn(true);
        }
        times.decodeSeconds = feeder->decodeSeconds();
        times.evaluateSeconds = feeder->evaluateSeconds();
        // Every submitted frame read back, then appended (or dropped after a failure).
        while (!onGpu.empty()) {
            completeOldest();
        }
        {
            std::unique_lock guard(state.lock);
            state.changed.wait(guard, [&] { return state.inFlight == 0 || state.failure; });
        }
        checkForFailure();

        // The video is complete: let the audio finish at its own pace, then the file.
        {
            std::lock_guard guard(state.lock);
            state.videoFinished = true;
        }
        state.changed.notify_all();
        if (mixGraph) {
            std::unique_lock guard(state.lock);
            state.changed.wait(guard, [&] { return state.audioDone || state.failure; });
        }
        checkForFailure();
        audioQueue.reset();
        writerQueue.reset();
        thumbnailQueue.reset();

        // The renderers are no longer needed; free their memory before the encoders flush.
        lanes.clear();
        readback.reset();
        target.reset();
        renderer.reset();
        context.reset();

        const auto finishing = Clock::now();
        try {
            // Both tracks end with the composition: the last picture is held only until then, and the
            // audio encoder's padding of its last frame is cut.
            writer->endSession(duration);
            writer->finish();
        } catch (const PlatformError& error) {
            throw failureText(error.what(), "Writer failed during export.");
        }
        times.finishSeconds = secondsSince(finishing);
    } catch (const RenderError& error) {
        // A renderer's failure reaches the caller as the export's own.
        const auto failure = SessionAssetComposerError::from(error);
        abandon(std::make_exception_ptr(failure));
        throw failure;
    } catch (...) {
        abandon(std::current_exception());
        throw;
    }

    times.appendSeconds = state.appendSeconds;
    times.audioSeconds = state.audioSeconds;
    times.thumbnailSeconds = state.thumbnailSeconds;
    times.totalSeconds = secondsSince(started);
    {
        std::lock_guard guard(m_timesLock);
        m_times = times;
    }
    if (m_progress) {
        if (m_mainThread) {
            m_mainThread([progress = m_progress] { progress(1.0); });
        } else {
            m_progress(1.0);
        }
    }
    return m_outputURL;
}

} // namespace qv
