#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/ExportProgress.h"
#include "media/MediaWriter.h"
#include "model/Geometry.h"
#include "platform/MediaTime.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class ThumbnailGenerator;

// Where the time of an export went, summed over its frames (seconds of the thread that did the work).
// The stages overlap: decoding and drawing run on the frame loop, converting and encoding on the writer
// queue, the audio on its own queue.
struct ExportStageTimes {
    int frames = 0;
    double decodeSeconds = 0;      // display and webcam pictures (decoder thread)
    double evaluateSeconds = 0;    // frame states (decoder thread)
    double renderSeconds = 0;      // drawing (frame loop on a GPU; the draw lanes on the CPU)
    double readbackSeconds = 0;    // waiting for the drawn frame and copying it out (frame loop)
    double thumbnailSeconds = 0;   // offering frames to the thumbnail choice (thumbnail queue)
    double slotWaitSeconds = 0;    // frame loop waiting for the writer to free a frame slot
    double pictureWaitSeconds = 0; // frame loop waiting for the decoder thread
    double drawWaitSeconds = 0;    // frame loop waiting for a draw lane to finish its frame
    double appendSeconds = 0;      // BGRA → YUV 4:2:0 and H.264 encoding (writer queue)
    double audioSeconds = 0;       // mixing and AAC encoding (audio queue)
    double finishSeconds = 0;      // flushing the encoders and writing the final file
    double totalSeconds = 0;
    bool cpuRenderer = false; // the frames were drawn by the CPU renderer (else by the GL renderer)
};

// Which renderer draws an export's frames. `automatic`: the CPU renderer where the GL context is a
// software rasteriser (the same look at a fraction of the CPU time), the GL renderer on a GPU. The
// others force one (tests and the benchmark draw both on one machine).
enum class ExportRenderer { automatic, gl, cpu };

// Renders a `BuiltSessionAsset` into a finished movie file: every output frame's `FrameState` is drawn
// on the GPU (our own EGL context) and read back asynchronously — or, where that context is Mesa's
// software rasteriser (no GPU), drawn by `SoftwareFrameRenderer` on the CPU straight into the frame the
// writer takes —, converted to YUV 4:2:0 tagged BT.709 and encoded with H.264 (High profile); the edited
// audio mix goes in as AAC 48 kHz stereo. Each drawn frame is also offered to an optional
// `ThumbnailGenerator`.
//
// Pipeline: the decoder thread "com.pelmora.quorvane.export.decoder" evaluates the frame states and
// decodes the pictures in order, at most two frames ahead (one for pictures above ~48 MiB). The frame loop
// (the thread that calls `run`) draws on the GPU, starts the read-back and collects finished read-backs
// — or, on the CPU, hands each frame to its draw lane (`cpuDrawLanes`, frames taken in turn) and collects
// the drawn frames in order; at most three frames (two above 1080p), plus one per extra lane, are drawn
// or drawing but not yet appended. Each complete frame goes, in presentation order, to the thumbnail
// queue (the offer to the generator) and to the writer queue; its slot is free once both are done. The
// serial writer queue "com.pelmora.quorvane.export.writer" alone appends video, in presentation order;
// the serial audio queue "com.pelmora.quorvane.export.audio" mixes and appends the
// audio, kept at most a second ahead of the video so the file interleaves. Progress (appended frames /
// output frames, then 1.0 once the file is finished) goes through the main-thread poster, or straight
// to `progress` on the writer queue without one.
//
// Failure: the first failure of any stage stops every other (each wait also wakes on it); `run` then
// joins its queues, frees the encoders and the GPU objects, deletes the partial output and throws. No
// thread or temporary file outlives `run`.
//
// One use: construct, `run` once, drop. The exporter does not own the thumbnail generator.
class SessionAssetWriterExporter {
public:
    SessionAssetWriterExporter(BuiltSessionAsset asset, std::filesystem::path outputURL,
                               ExportProgress progress, ThumbnailGenerator* thumbnailGenerator = nullptr,
                               MainThreadPoster mainThread = {});
    ~SessionAssetWriterExporter();
    SessionAssetWriterExporter(const SessionAssetWriterExporter&) = delete;
    SessionAssetWriterExporter& operator=(const SessionAssetWriterExporter&) = delete;

    // Writes the file and returns `outputURL`. Blocks; call it off the GUI thread. It makes its own GL
    // context current on the calling thread and leaves no context current. Any file at the output is
    // removed first. Throws `SessionAssetComposerError`: `unsupportedOutputType` for an extension other
    // than "mp4" or "mov" (any case), exportFailed with the texts of each stage ("GPU renderer is
    // unavailable.", "Could not evaluate frame state.", "Failed to append an export frame." …); errors of
    // the media layer opening the output or the source files (`PlatformError`, `MediaError`) pass unchanged.
    std::filesystem::path run();

    // After `run`: where the time went.
    ExportStageTimes stageTimes() const;

    // Before `run`: which renderer draws (automatic by default).
    void setRenderer(ExportRenderer renderer) { m_renderer = renderer; }
    // Whether `choice` draws on the CPU in a GL context that is (or is not) a software rasteriser.
    static bool drawsOnCpu(ExportRenderer choice, bool softwareRasteriser);
    // The threads each CPU renderer draws with: one per two usable CPUs (the encoder and the decoder
    // want the rest), at least one, at most four. Every lane has that many: the frames that cost most
    // (a moving camera's shutter samples, several times a plain frame) come in runs, and while both
    // lanes draw them the encoder waits, so the CPUs are free.
    static int cpuRendererThreads();
    // How many frames the CPU draws at once, each on a lane of its own (a renderer with its
    // threads): two where there are two threads or more, else one. A renderer's rows do not split
    // evenly over many threads, and two frames at once keep the threads busy. Above 1080p one: there
    // the encoder is the slower stage, and each lane would hold a renderer's caches and a source
    // picture more.
    static int cpuDrawLanes(Size encodedSize);

    // The output times: 0, d, 2d, … below the duration, on the 1/600 s grid (both times rounded to it
    // first, halves away from zero). Empty when either is invalid or not positive.
    static std::vector<MediaTime> frameTimes(MediaTime duration, MediaTime frameDuration);
    // H.264 for `encodedSize` at the frame duration's rate r (30 when it is not positive, at least 1):
    // bit rate max(2,500,000, w·h·r·0.05), expected rate and longest key-frame interval r rounded.
    static VideoTrackSettings videoOutputSettings(Size encodedSize, MediaTime frameDuration);
    // "mp4" → MPEG-4, "mov" → QuickTime (any case); else `unsupportedOutputType`.
    static MediaFileType outputFileType(const std::filesystem::path& outputURL);
    // H.264 4:2:0 needs even sides: each side's whole part rounded down to even (at least 2). The frame is
    // drawn at its own size and cut to this one (at most the last column and row fall away).
    static Size encodedSize(Size renderSize);

private:
    struct Run;

    BuiltSessionAsset m_asset;
    std::filesystem::path m_outputURL;
    ExportProgress m_progress;
    ThumbnailGenerator* m_thumbnailGenerator;
    MainThreadPoster m_mainThread;
    ExportRenderer m_renderer = ExportRenderer::automatic;
    mutable std::mutex m_timesLock;
    ExportStageTimes m_times;
};

} // namespace qv
