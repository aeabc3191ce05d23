#pragma once

#include "media/FfmpegHandles.h"

#include <cstdint>
#include <string>

struct AVFilterContext;
struct AVFrame;

namespace qv {

class PixelBuffer;

// A source made of an FFmpeg lavfi graph with no inputs (testsrc2, color, sine, anullsrc …), read one
// frame after another and paced to its own timestamps on the host clock: the synthetic camera, screen
// and sound, for tests and for machines without the device.
//
// Video comes out as BGRA at the graph's size; sound as interleaved 32-bit float stereo at 48 kHz in
// chunks of `audioChunkFrames` frames. The graph text is trusted input (a command-line option, like
// ffmpeg's own "-f lavfi" input).
//
// Not thread-safe: one thread reads (the owner's capture thread).
class LavfiSource {
public:
    enum class Kind { video, audio };

    static constexpr int kAudioSampleRate = 48000;
    static constexpr int kAudioChannels = 2;

    // `name` says what it is in messages ("synthetic camera"). Throws PlatformError when the graph does
    // not parse, has open inputs, or yields no media of `kind`.
    LavfiSource(const std::string& graph, Kind kind, const std::string& name, int audioChunkFrames = 480);
    ~LavfiSource();
    LavfiSource(const LavfiSource&) = delete;
    LavfiSource& operator=(const LavfiSource&) = delete;

    const std::string& graph() const { return m_graph; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Frames per second of a video graph (30 when it does not say).
    double frameRate() const { return m_frameRate; }

    // The next frame, or null once the graph has ended; valid until the next call. Throws
    // PlatformError when the graph fails.
    const AVFrame* next();
    // The host time (nanoseconds, CLOCK_MONOTONIC) at which `frame` is due: the first frame after
    // `restartPacing()` is due at once, each later one at its own time after it.
    int64_t dueNanoseconds(const AVFrame& frame);
    void restartPacing() { m_havePts = false; }

    // Copies a video frame into `out` (BGRA), scaling when the sizes differ.
    static void copyPicture(const AVFrame& frame, PixelBuffer& out);

private:
    std::string m_graph;
    std::string m_name;
    AvFilterGraphPtr m_filterGraph;
    AVFilterContext* m_sink = nullptr;
    AvFramePtr m_frame;
    int m_width = 0;
    int m_height = 0;
    double m_frameRate = 30;
    double m_timeBase = 0;
    bool m_havePts = false;
    double m_firstPts = 0;
    int64_t m_startNanoseconds = 0;
};

} // namespace qv
