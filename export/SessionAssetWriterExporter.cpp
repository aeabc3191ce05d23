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
#include "render/GlPreviewRenderer.h"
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
// Decoder threads for sources above 1080p. Each holds pictures of its own (about 35 MiB apiece at 4K);
// two keep the decoding of the next picture beside the drawing of this one, and the codec's choice (one
// per CPU) made the decoder alone hold ~300 MiB of a 4K export.
constexpr int kLargeFrameDecoderThreads = 2;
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

namespace {

SessionAssetComposerError failureText(const std::string& text, const char* fallback) {
    return SessionAssetComposerError::exportFailed(text.empty() ? fallback : text);
}

} // namespace

// What the frame loop, the writer queue and the audio queue share. `lock` guards every field; `changed`
// is notified on each change, so every wait also wakes on a failure.
struct SessionAssetWriterExporter::Run {
    struct PendingFrame {
        PixelBufferRef pixelBuffer;
        MediaTime presentationTime;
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

    // The GPU side lives on this thread, in this context; declared first, so it is destroyed last.
    std::unique_ptr<EglContext> context;
    try {
        context = EglContext::create();
    } catch (const std::exception&) {
        throw SessionAssetComposerError::exportFailed("GPU renderer is unavailable.");
    }
    // Without a GPU the frames are drawn on the CPU straight into the writer's buffers; the GL renderer
    // is then not made at all.
    std::unique_ptr<GlPreviewRenderer> renderer;
    std::unique_ptr<SoftwareFrameRenderer> cpuRenderer;
    times.cpuRenderer = drawsOnCpu(m_renderer, CurrentGlContext::isSoftwareRasteriser());
    if (times.cpuRenderer) {
        cpuRenderer = std::make_unique<SoftwareFrameRenderer>(m_asset.scene, cpuRendererThreads());
    } else {
        renderer = GlPreviewRenderer::create(m_asset.scene);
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
    std::unique_ptr<GlOffscreenTarget> target;
    std::unique_ptr<GlFrameReadback> readback;

    // Every failure from here on: stop the other stages, wait for them, drop the encoders' state and the
    // partial file, free the GPU objects, and pass the first failure on.
    auto abandon = [&](std::exception_ptr error) {
        state.fail(error);
        audioQueue.reset();  // the pump stops at its next look at the failure
        writerQueue.reset(); // frames still queued are dropped, not appended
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
        cpuRenderer.reset();
        context.reset();
        times.appendSeconds = state.appendSeconds;
        times.audioSeconds = state.audioSeconds;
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

        // Sources of the pictures: forward-only over the decoded tracks.
        VideoFrameSource display(m_asset.composition, m_asset.displayTrack, kLargeFrameDecoderThreads);
        std::optional<VideoFrameSource> webcam;
        if (m_asset.webcamTrack) {
            webcam.emplace(m_asset.composition, *m_asset.webcamTrack, kLargeFrameDecoderThreads);
        }

        const MediaTime duration = m_asset.composition.duration();
        const std::vector<MediaTime> outputTimes = frameTimes(duration, m_asset.frameDuration);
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
                                     post](PixelBufferRef buffer, MediaTime t) {
            state.pending.push_back({std::move(buffer), t});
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
                state.releaseSlot();
            }
        };

        auto checkForFailure = [&] {
            state.throwIfFailed();
            if (writer->status() == MediaWriter::Status::Failed) {
                throw failureText(writer->errorDescription(), "Writer failed during export.");
            }
        };

        const int maxInFlight = framesInFlight(width, height);
        if (renderer) {
            target = std::make_unique<GlOffscreenTarget>(width, height);
            readback = std::make_unique<GlFrameReadback>(maxInFlight);
        }
        PixelBufferPool framePool(width, height, static_cast<size_t>(maxInFlight) + 1);

        struct GpuFrame {
            GlFrameReadback::Ticket ticket;
            MediaTime time;
        };
        std::deque<GpuFrame> onGpu;

        // The "GPU completion" of a frame: wait for its read-back (looking at the shared failure between
        // slices), offer it to the thumbnail choice, hand it to the writer queue.
        auto completeOldest = [&] {
            const GpuFrame frame = onGpu.front();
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
            if (m_thumbnailGenerator) {
                const auto offered = Clock::now();
                m_thumbnailGenerator->consider(*pixels, frame.time.seconds());
                times.thumbnailSeconds += secondsSince(offered);
            }
            writerQueue->async(
                [enqueueRenderedFrame, pixels, time = frame.time] { enqueueRenderedFrame(pixels, time); });
        };

        // A frame drawn on the CPU is complete at once: offered to the thumbnail choice and handed on.
        auto handOver = [&](PixelBufferRef pixels, MediaTime time) {
            if (m_thumbnailGenerator) {
                const auto offered = Clock::now();
                m_thumbnailGenerator->consider(*pixels, time.seconds());
                times.thumbnailSeconds += secondsSince(offered);
            }
            writerQueue->async([enqueueRenderedFrame, pixels, time] { enqueueRenderedFrame(pixels, time); });
        };

        auto acquireSlot = [&] {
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
        };

        for (const MediaTime& t : outputTimes) {
            checkForFailure();

            auto begin = Clock::now();
            const std::optional<FrameState> frame = m_asset.evaluator.frameState(t.seconds());
            times.evaluateSeconds += secondsSince(begin);
            if (!frame) {
                throw SessionAssetComposerError::exportFailed("Could not evaluate frame state.");
            }

            begin = Clock::now();
            PreviewFrameInputs inputs;
            try {
                if (auto picture = display.frame(t)) {
                    inputs.displayPixelBuffer = picture->pixels;
                }
                if (webcam) {
                    if (auto picture = webcam->frame(t)) {
                        inputs.webcamPixelBuffer = picture->pixels;
                    }
                }
            } catch (const std::exception& error) {
                throw failureText(error.what(), "Video reader failed during export.");
            }
            times.decodeSeconds += secondsSince(begin);

            acquireSlot();

            // A frame without a screen picture is drawn without one: the pass starts by clearing the
            // whole target, so nothing of an earlier frame shows through.
            begin = Clock::now();
            if (cpuRenderer) {
                PixelBufferRef pixels = framePool.acquire();
                cpuRenderer->drawFrame(*frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer, *pixels);
                times.renderSeconds += secondsSince(begin);
                ++times.frames;
                handOver(std::move(pixels), t);
                continue;
            }
            const Rect frameViewport(0, 0, frame->renderSize.width, frame->renderSize.height);
            renderer->update(m_asset.scene, *frame, inputs);
            if (!renderer->encodeFrame(*frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer,
                                       target->target(), frameViewport, encoded)) {
                throw SessionAssetComposerError::exportFailed("Failed to encode an export frame.");
            }
            const auto ticket = readback->start(target->target());
            if (!ticket) {
                throw SessionAssetComposerError::exportFailed("Failed to create an export GPU texture.");
            }
            onGpu.push_back({*ticket, t});
            times.renderSeconds += secondsSince(begin);
            ++times.frames;

            // Hand on whatever the GPU has finished meanwhile, without waiting for the rest.
            while (!onGpu.empty() && readback->isReady(onGpu.front().ticket)) {
                completeOldest();
            }
        }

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

        // The GPU is no longer needed; free its memory before the encoders flush.
        readback.reset();
        target.reset();
        renderer.reset();
        cpuRenderer.reset();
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
