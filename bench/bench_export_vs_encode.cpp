// Export throughput against bare encoding, in one run (bench/export-vs-encode prepares the sessions).
//
//   bench_export_vs_encode SESSION WORKDIR [--settings SETTINGS.json] [--output-size WxH] [--export-only]
//                          [--renderer automatic|gl|cpu] [--cpu-frame-costs]
//
// 1. Draws every output frame of the session's edited clip once (the exporter's own renderer and
//    read-back, one frame at a time) and dumps the BGRA frames into WORKDIR.
// 2. Exports the session with the writer-based exporter (thumbnail choice included, as the share does)
//    and reports frames per second and where the time went.
// 3. Encodes the dumped frames with our writer alone at the same settings (BT.709 conversion and H.264;
//    a reader thread feeds the frames from memory-mapped storage), and reports its frames per second.
// The ratio export / bare encoding is the figure to watch (goal: at least 0.8). Step 1 draws with the
// renderer the export draws with: without a GPU the CPU renderer (no read-back then), else the GL one.
// Where that is the CPU renderer or the GL renderer's software fast path, ten of the frames of step 1
// are drawn again by the plain GL drawing and their PSNR printed (the look must not change: at least
// 40 dB each).
//
// --output-size draws the frames larger than the product's own canvas (e.g. 3840x2160; the layout is
// scaled); --export-only runs step 2 alone, so the process's peak RSS is the export's; --renderer forces
// the renderer of steps 1 and 2 (by default the export's own choice), to compare them on one machine.
// --cpu-frame-costs instead draws every frame once with the CPU renderer on one thread, prints what a
// frame costs by kind (inside zoom motion, with a moving cursor, the rest) and the look line, and stops;
// each frame's figures go to standard error (index, kind 0/1/2 in that order, CPU ms, shutter samples,
// the cursor's motion blur and idle blur, -1 without a cursor).

#include "export/SessionAssetComposer.h"
#include "export/SessionAssetWriterExporter.h"
#include "export/ThumbnailGenerator.h"
#include "gl/EglContext.h"
#include "gl/GlContext.h"
#include "media/ColorConversion.h"
#include "media/MediaWriter.h"
#include "media/VideoFrameSource.h"
#include "model/JsonFileWriter.h"
#include "render/FrameComparison.h"
#include "render/FrameGeometry.h"
#include "render/GlFrameReadback.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/SoftwareFrameRenderer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of every thread of this process so far.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Rect scaled(const Rect& r, double k) {
    return Rect(r.origin.x * k, r.origin.y * k, r.size.width * k, r.size.height * k);
}

// The build drawn at another size: every static rectangle and length scaled by one factor.
void scaleTo(BuiltSessionAsset& built, Size size) {
    const double k = size.width / built.renderSize.width;
    SceneStaticState& s = built.evaluator.staticState;
    s.renderSize = size;
    s.canvasRect = Rect(0, 0, size.width, size.height);
    s.contentRect = scaled(s.contentRect, k);
    s.screen.rect = scaled(s.screen.rect, k);
    s.screen.presentationRect = scaled(s.screen.presentationRect, k);
    s.screen.cornerRadius *= k;
    if (s.screen.shadow) {
        s.screen.shadow->blur *= k;
        s.screen.shadow->offsetY *= k;
    }
    if (s.webcam) {
        s.webcam->rect = scaled(s.webcam->rect, k);
        s.webcam->presentedRect = scaled(s.webcam->presentedRect, k);
        s.webcam->cornerRadius *= k;
    }
    built.renderSize = size;
}

// Step 1: every output frame drawn (and read back from GL), written one after another as raw BGRA
// rows. The frames whose index is a key of `kept` are also kept there. `cpu` draws with the CPU
// renderer as the export does; else `fast` chooses the GL renderer's software fast path (by default
// where the context is a software rasteriser).
double dumpFrames(const BuiltSessionAsset& built, const fs::path& file, size_t& frames,
                  std::map<size_t, PixelBufferRef>& kept, std::optional<bool> fast = std::nullopt,
                  bool cpu = false) {
    const auto started = Clock::now();
    auto context = EglContext::create();
    auto renderer = GlSceneRenderer::create(built.scene);
    if (!renderer) {
        throw std::runtime_error("no GPU renderer");
    }
    if (fast) {
        renderer->setSoftwareFastPath(*fast);
    }
    const Size encoded = SessionAssetWriterExporter::encodedSize(built.renderSize);
    const int w = static_cast<int>(encoded.width);
    const int h = static_cast<int>(encoded.height);
    GlOffscreenTarget target(w, h);
    GlFrameReadback readback(1);
    PixelBuffer pixels(w, h);
    SoftwareFrameRenderer cpuRenderer(built.scene, SessionAssetWriterExporter::cpuRendererThreads());
    VideoFrameSource display(built.composition, built.displayTrack);
    std::optional<VideoFrameSource> webcam;
    if (built.webcamTrack) {
        webcam.emplace(built.composition, *built.webcamTrack);
    }
    std::ofstream out(file, std::ios::binary);
    frames = 0;
    for (const MediaTime& t :
         SessionAssetWriterExporter::frameTimes(built.composition.duration(), built.frameDuration)) {
        const auto frame = built.evaluator.frameState(t.seconds());
        RenderFrameInputs inputs;
        if (auto picture = display.frame(t)) {
            inputs.displayPixelBuffer = picture->pixels;
        }
        if (webcam) {
            if (auto picture = webcam->frame(t)) {
                inputs.webcamPixelBuffer = picture->pixels;
            }
        }
        if (cpu) {
            cpuRenderer.drawFrame(*frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer, pixels);
        } else {
            renderer->update(built.scene, *frame, inputs);
            renderer->encodeFrame(*frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer,
                                  target.target(),
                                  Rect(0, 0, frame->renderSize.width, frame->renderSize.height), encoded);
            readback.finish(*readback.start(target.target()), pixels);
        }
        for (int y = 0; y < h; ++y) {
            out.write(reinterpret_cast<const char*>(pixels.row(y)), static_cast<std::streamsize>(w) * 4);
        }
        if (const auto it = kept.find(frames); it != kept.end()) {
            it->second = pixels.copy();
        }
        ++frames;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return secondsSince(started);
}

// The kept frames as the export draws them (`what`) against the same frames drawn the plain way: PSNR
// of each.
void printLook(const BuiltSessionAsset& built, const std::map<size_t, PixelBufferRef>& fastFrames,
               const fs::path& work, const char* what) {
    std::map<size_t, PixelBufferRef> plain;
    for (const auto& [index, ignored] : fastFrames) {
        plain[index] = nullptr;
    }
    size_t frames = 0;
    dumpFrames(built, work / "plain.bgra", frames, plain, false);
    fs::remove(work / "plain.bgra");
    const auto times =
        SessionAssetWriterExporter::frameTimes(built.composition.duration(), built.frameDuration);
    double lowest = INFINITY;
    std::printf("look: %s against the plain GL drawing, PSNR at ten times (goal >= 40 dB each):\n ", what);
    for (const auto& [index, picture] : fastFrames) {
        if (!picture || !plain[index]) {
            continue;
        }
        const double psnr = peakSignalToNoiseRatio(*picture, *plain[index]);
        lowest = std::min(lowest, psnr);
        const auto frame = built.evaluator.frameState(times[index].seconds());
        const bool cursorMoving = frame && frame->cursor && frame->cursor->motionBlurRadius > 0.5;
        std::printf(" %.2fs%s%s %.1f", times[index].seconds(),
                    frame && frame->shutter.samples.size() > 1 ? "[zoom]" : "",
                    cursorMoving ? "[cursor]" : "", psnr);
    }
    std::printf("\n  lowest %.1f dB\n", lowest);
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Every frame drawn in order by the CPU renderer on one thread (decoding not counted), its CPU time by
// kind of frame: inside zoom motion (several shutter samples), with a moving cursor, the rest.
void printCpuFrameCosts(const BuiltSessionAsset& built, const fs::path& work) {
    const Size encoded = SessionAssetWriterExporter::encodedSize(built.renderSize);
    PixelBuffer pixels(static_cast<int>(encoded.width), static_cast<int>(encoded.height));
    SoftwareFrameRenderer renderer(built.scene, 1);
    VideoFrameSource display(built.composition, built.displayTrack);
    std::optional<VideoFrameSource> webcam;
    if (built.webcamTrack) {
        webcam.emplace(built.composition, *built.webcamTrack);
    }
    const auto times =
        SessionAssetWriterExporter::frameTimes(built.composition.duration(), built.frameDuration);
    std::map<size_t, PixelBufferRef> kept;
    for (size_t k = 0; k < 10 && !times.empty(); ++k) {
        kept[(2 * k + 1) * times.size() / 20] = nullptr;
    }
    double spent[3] = {0, 0, 0};
    int counts[3] = {0, 0, 0};
    std::optional<CursorRenderDescriptor> lastCursor;
    for (size_t i = 0; i < times.size(); ++i) {
        const auto frame = built.evaluator.frameState(times[i].seconds());
        PixelBufferRef screen;
        PixelBufferRef camera;
        if (auto picture = display.frame(times[i])) {
            screen = picture->pixels;
        }
        if (webcam) {
            if (auto picture = webcam->frame(times[i])) {
                camera = picture->pixels;
            }
        }
        // The thread's CPU time: on a shared machine it counts only this drawing.
        const double begin = threadCpuSeconds();
        renderer.drawFrame(*frame, screen, camera, pixels);
        const double seconds = threadCpuSeconds() - begin;
        // Zoom motion: the first and last shutter samples put the screen apart; a cursor whose picture
        // changes: moved, turned, or blurred or scaled otherwise than in the frame before.
        const auto& samples = frame->shutter.samples;
        bool zooming = false;
        if (samples.size() > 1) {
            const Rect& S = frame->screen.rect;
            const Rect a = zoomedScreenRect(S, frame->contentRect, CameraValues::of(samples.front())).rect;
            const Rect b = zoomedScreenRect(S, frame->contentRect, CameraValues::of(samples.back())).rect;
            zooming = std::max({std::abs(a.origin.x - b.origin.x), std::abs(a.origin.y - b.origin.y),
                                std::abs(a.size.width - b.size.width),
                                std::abs(a.size.height - b.size.height)}) > 0.25;
        }
        std::optional<CursorRenderDescriptor> cursor = frame->cursor;
        if (cursor) {
            cursor->time = 0;
            cursor->velocity = {};
            cursor->opacity = 1;
        }
        const bool cursorMoving = cursor && !(cursor == lastCursor);
        lastCursor = cursor;
        const int kind = zooming ? 0 : cursorMoving ? 1 : 2;
        std::fprintf(stderr, "%zu %d %.2f %zu %.3f %.3f\n", i, kind, seconds * 1000, samples.size(),
                     frame->cursor ? frame->cursor->motionBlurRadius : -1,
                     frame->cursor ? frame->cursor->idleBlur : -1);
        spent[kind] += seconds;
        ++counts[kind];
        if (const auto it = kept.find(i); it != kept.end()) {
            it->second = pixels.copy();
        }
    }
    auto ms = [&](int kind) { return counts[kind] > 0 ? 1000.0 * spent[kind] / counts[kind] : 0.0; };
    std::printf(
        "cpu renderer, one thread, CPU ms a frame: zoom motion %.2f (%d frames), moving cursor %.2f (%d),"
        " resting %.2f (%d), all %.2f\n",
        ms(0), counts[0], ms(1), counts[1], ms(2), counts[2],
        1000.0 * (spent[0] + spent[1] + spent[2]) / std::max<size_t>(times.size(), 1));
    printLook(built, kept, work, "CPU renderer");
}

struct BareResult {
    double seconds = 0;
    double convertPerFrame = 0;
};

// Step 3: the dumped frames through the writer alone. A reader thread copies frames out of the mapped
// file ahead of the encoder (at most four waiting), so the encoder never waits for storage.
BareResult encodeAlone(const fs::path& dump, size_t frames, Size encoded, MediaTime frameDuration,
                       const fs::path& output) {
    const int w = static_cast<int>(encoded.width);
    const int h = static_cast<int>(encoded.height);
    const size_t frameBytes = static_cast<size_t>(w) * h * 4;
    const int fd = ::open(dump.c_str(), O_RDONLY);
    if (fd < 0) {
        throw std::runtime_error("cannot open the dump");
    }
    const size_t length = frameBytes * frames;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        throw std::runtime_error("cannot map the dump");
    }
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    auto load = [&](size_t i, PixelBuffer& into) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(into.row(y), bytes + i * frameBytes + static_cast<size_t>(y) * w * 4,
                        static_cast<size_t>(w) * 4);
        }
    };

    // The BT.709 conversion alone, once per frame.
    BareResult result;
    {
        PixelBuffer frame(w, h);
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4);
        double spent = 0;
        for (size_t i = 0; i < frames; ++i) {
            load(i, frame);
            const auto begin = Clock::now();
            convertBgraToI420Bt709(frame.data(), static_cast<int>(frame.stride()), w, h, y.data(), w,
                                   u.data(), w / 2, v.data(), w / 2);
            spent += secondsSince(begin);
        }
        result.convertPerFrame = spent / std::max<size_t>(frames, 1);
    }

    fs::remove(output);
    MediaWriter writer(output, MediaFileType::MPEG4);
    const int track =
        writer.addVideoTrack(SessionAssetWriterExporter::videoOutputSettings(encoded, frameDuration));
    writer.startWriting();
    writer.startSession(MediaTime::zero());

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<size_t, PixelBufferRef>> ready;
    PixelBufferPool pool(w, h, 6);
    std::thread reader([&] {
        for (size_t i = 0; i < frames; ++i) {
            auto frame = pool.acquire();
            load(i, *frame);
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return ready.size() < 4; });
            ready.emplace_back(i, std::move(frame));
            changed.notify_all();
        }
    });
    const auto started = Clock::now();
    const int64_t step = frameDuration.convertedTo(600).value;
    for (size_t i = 0; i < frames; ++i) {
        PixelBufferRef frame;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return !ready.empty(); });
            frame = std::move(ready.front().second);
            ready.pop_front();
            changed.notify_all();
        }
        if (!writer.appendVideo(track, *frame, MediaTime(static_cast<int64_t>(i) * step, 600))) {
            reader.join();
            throw std::runtime_error("bare encoding failed: " + writer.errorDescription());
        }
    }
    writer.finish();
    result.seconds = secondsSince(started);
    reader.join();
    ::munmap(mapped, length);
    return result;
}

[[noreturn]] void usage() {
    std::cerr
        << "usage: bench_export_vs_encode SESSION WORKDIR [--settings SETTINGS.json] [--output-size WxH]"
           " [--export-only] [--renderer automatic|gl|cpu] [--cpu-frame-costs]\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        usage();
    }
    const fs::path session = argv[1];
    const fs::path work = argv[2];
    std::optional<fs::path> settings;
    std::optional<Size> outputSize;
    bool exportOnly = false;
    bool cpuFrameCosts = false;
    ExportRenderer choice = ExportRenderer::automatic;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--settings" && i + 1 < argc) {
            settings = argv[++i];
        } else if (arg == "--output-size" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 2 || h < 2) {
                usage();
            }
            outputSize = Size{static_cast<double>(w), static_cast<double>(h)};
        } else if (arg == "--export-only") {
            exportOnly = true;
        } else if (arg == "--cpu-frame-costs") {
            cpuFrameCosts = true;
        } else if (arg == "--renderer" && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "gl") {
                choice = ExportRenderer::gl;
            } else if (name == "cpu") {
                choice = ExportRenderer::cpu;
            } else if (name != "automatic") {
                usage();
            }
        } else {
            usage();
        }
    }

    try {
        const SessionAssetComposer composer(session);
        SessionBuildConfiguration configuration;
        if (settings) {
            configuration = SessionBuildConfiguration::fromJson(readJsonFile(*settings));
        }
        BuiltSessionAsset built = composer.buildAsset(std::nullopt, configuration);
        if (outputSize) {
            scaleTo(built, *outputSize);
        }
        const Size encoded = SessionAssetWriterExporter::encodedSize(built.renderSize);
        const double duration = built.composition.duration().seconds();
        std::printf("session %s: %.0fx%.0f output, %.3f s edited, frame %lld/%d s\n", session.c_str(),
                    encoded.width, encoded.height, duration,
                    static_cast<long long>(built.frameDuration.value), built.frameDuration.timescale);

        if (cpuFrameCosts) {
            printCpuFrameCosts(built, work);
            return 0;
        }

        size_t dumped = 0;
        const fs::path dump = work / "frames.bgra";
        if (!exportOnly) {
            // Ten frames spread over the clip (the bench session zooms and moves the pointer in its
            // first half) to compare with the plain drawing.
            const size_t count =
                SessionAssetWriterExporter::frameTimes(built.composition.duration(), built.frameDuration)
                    .size();
            std::map<size_t, PixelBufferRef> kept;
            for (size_t k = 0; k < 10 && count > 0; ++k) {
                kept[(2 * k + 1) * count / 20] = nullptr;
            }
            bool fastPath = false;
            bool cpu = false;
            {
                auto context = EglContext::create();
                auto renderer = GlSceneRenderer::create(built.scene);
                fastPath = renderer && renderer->softwareFastPath();
                cpu =
                    SessionAssetWriterExporter::drawsOnCpu(choice, CurrentGlContext::isSoftwareRasteriser());
                const std::string exporting =
                    cpu ? "CPU renderer (" +
                              std::to_string(SessionAssetWriterExporter::cpuRendererThreads()) + " threads)"
                        : std::string("GL renderer");
                std::printf("renderer: %s, software fast path %s, export draws with the %s\n",
                            CurrentGlContext::description().c_str(), fastPath ? "on" : "off",
                            exporting.c_str());
                if (cpu) {
                    std::printf("  the export draws %d frames at once (a CPU renderer each)\n",
                                SessionAssetWriterExporter::cpuDrawLanes(encoded));
                }
            }
            const double drawn = dumpFrames(built, dump, dumped, kept, std::nullopt, cpu);
            std::printf("draw + read back alone: %zu frames in %.2f s = %.1f fps\n", dumped, drawn,
                        dumped / drawn);
            if (cpu || fastPath) {
                printLook(built, kept, work, cpu ? "CPU renderer" : "fast path");
            }
        }

        ThumbnailGenerator thumbnails(built.evaluator, duration);
        SessionAssetWriterExporter exporter(built, work / "export.mp4", {}, &thumbnails);
        exporter.setRenderer(choice);
        const double cpuBeforeExport = processCpuSeconds();
        exporter.run();
        const double exportCpu = processCpuSeconds() - cpuBeforeExport;
        const auto thumbnail = thumbnails.finish(0.85);
        const ExportStageTimes t = exporter.stageTimes();
        const double exportFps = t.frames / t.totalSeconds;
        std::printf("export: %d frames in %.2f s = %.1f fps (thumbnail %s)\n", t.frames, t.totalSeconds,
                    exportFps, thumbnail ? "chosen" : "none");
        auto perFrame = [&](double seconds) { return 1000.0 * seconds / std::max(t.frames, 1); };
        std::printf(
            "  per frame, ms: decode %.2f, evaluate %.2f, render %.2f, read-back %.2f, thumbnail %.2f,"
            " slot wait %.2f | writer: convert+encode %.2f | audio %.2f | finish %.0f ms total\n",
            perFrame(t.decodeSeconds), perFrame(t.evaluateSeconds), perFrame(t.renderSeconds),
            perFrame(t.readbackSeconds), perFrame(t.thumbnailSeconds), perFrame(t.slotWaitSeconds),
            perFrame(t.appendSeconds), perFrame(t.audioSeconds), 1000.0 * t.finishSeconds);
        std::printf("  frame loop waits, ms per frame: pictures %.2f, drawing %.2f\n",
                    perFrame(t.pictureWaitSeconds), perFrame(t.drawWaitSeconds));
        std::printf("  CPU: %.2f ms per frame over all threads (%.1f cores busy)\n", perFrame(exportCpu),
                    exportCpu / t.totalSeconds);
        std::printf("peak RSS: %.0f MiB\n", peakRssMiB());

        if (!exportOnly) {
            const double cpuBeforeBare = processCpuSeconds();
            const BareResult bare =
                encodeAlone(dump, dumped, encoded, built.frameDuration, work / "bare.mp4");
            const double bareCpu = processCpuSeconds() - cpuBeforeBare;
            const double bareFps = dumped / bare.seconds;
            std::printf("bare encoding: %zu frames in %.2f s = %.1f fps (BT.709 conversion %.2f ms/frame)\n",
                        dumped, bare.seconds, bareFps, 1000.0 * bare.convertPerFrame);
            std::printf("  CPU: %.2f ms per frame over all threads, the conversion pass and the frame reader"
                        " included\n",
                        1000.0 * bareCpu / std::max<size_t>(dumped, 1));
            std::printf("export / bare encoding = %.2f (goal >= 0.80)\n", exportFps / bareFps);
            fs::remove(dump);
        }
    } catch (const std::exception& error) {
        std::cerr << "bench_export_vs_encode: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
