#pragma once

#include "media/MediaInput.h"
#include "platform/PixelBuffer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qv {

// How many threads a video decoder uses, by the size of the track's pictures; 0 lets the codec choose (a
// frame thread per CPU, each holding pictures of its own: about 35 MiB apiece for 4K).
struct DecoderThreads {
    int upTo1080p = 0;
    int above1080p = 0;
};

// One decoded video frame at its source time, as 8-bit BGRA in the file's stored orientation (the track's
// display matrix is the caller's to apply).
struct DecodedVideoFrame {
    PixelBufferRef pixels;
    double sourceSeconds = 0;
};

// Decodes one video track of a session file by source time. A request shows the latest frame whose
// presentation time is not after the requested time (the first frame for earlier times, the last frame
// for later ones). Requests that move forward decode forward from where the decoder stands; a request
// before the current frame, or far enough ahead that a later key frame is closer, seeks back to the key
// frame at or before the time and decodes forward from there.
//
// A file cut off mid-write ends at its last whole frame (see MediaInput): later times show that frame.
//
// Not thread-safe: one thread at a time. Construction and `frameAt` throw `MediaError` (a damaged packet
// is skipped, not reported). The returned buffers come from a pool and may be kept by the caller.
//
// `threads` sets the codec's thread count (by default the codec chooses).
//
// For scrubbing (the editor's player), `keepRecentFrames` keeps the frames decoded on the way to each
// request, up to a memory budget, those nearest the last request first: stepping back and forth near the
// playhead then costs a colour conversion, not a decode from the key frame. A request can be given up
// between two decoded frames (`Interrupted`): a seek that a newer one replaced stops decoding at once,
// and the decoder stands where it stopped, ready to go on from there.
class VideoTrackDecoder {
public:
    // Asked between decoded frames; true gives the request up (it then returns nothing).
    using Interrupted = std::function<bool()>;

    VideoTrackDecoder(const std::filesystem::path& path, int streamIndex, DecoderThreads threads = {});
    ~VideoTrackDecoder();
    VideoTrackDecoder(const VideoTrackDecoder&) = delete;
    VideoTrackDecoder& operator=(const VideoTrackDecoder&) = delete;

    // Keeps decoded frames (as decoded, before colour conversion) up to `bytes`; 0, the default, keeps
    // none.
    void keepRecentFrames(size_t bytes);
    // Nothing when the track holds no decodable frame, or when `interrupted` said so.
    std::optional<DecodedVideoFrame> frameAt(double sourceSeconds, const Interrupted& interrupted = {});
    // Every frame once, in presentation order: the first call starts at the track's first frame, each
    // further call gives the next one; nothing after the last. A `frameAt` call in between starts the
    // sequence again from the beginning.
    std::optional<DecodedVideoFrame> nextFrame();

private:
    struct Slot {
        AvFramePtr frame;
        double seconds = 0;
        bool valid = false;
    };

    // A frame kept for scrubbing: it shows from `seconds` until `nextSeconds` (the frame after it in the
    // stream; infinity for the last frame).
    struct Kept {
        double seconds = 0;
        double nextSeconds = 0;
        AvFramePtr frame;
        size_t bytes = 0;
    };

    bool decodeInto(Slot& slot);
    // The next frame becomes the current one, and the one after it is decoded.
    void advance();
    // False when interrupted before the time was reached.
    bool seekTo(double sourceSeconds, const Interrupted& interrupted = {});
    bool keyFrameBetween(double after, double atOrBefore) const;
    DecodedVideoFrame convert(const AVFrame* frame, double seconds);
    // Keeps the current frame (its successor is decoded) when frames are kept.
    void keepCurrent();
    const Kept* keptFrameAt(double target) const;
    // Lets go of the kept frames farthest from `seconds` until the rest fit the budget.
    void trimKept(double seconds);

    MediaInput m_input;
    int m_streamIndex;
    double m_timeBase = 0;
    AvCodecContextPtr m_codec;
    AvPacketPtr m_packet;
    SwsContextPtr m_sws;
    Slot m_current;
    Slot m_next;
    bool m_started = false;
    bool m_draining = false;
    bool m_ended = false;
    // The current frame is the first the stream has: earlier times show it without another seek.
    bool m_currentIsFirst = false;
    bool m_sequential = false; // nextFrame() is walking the frames
    double m_lastSeconds = 0;
    std::unique_ptr<PixelBufferPool> m_pool;
    std::optional<DecodedVideoFrame> m_converted; // the frame last given out, once converted
    std::vector<Kept> m_kept;                     // ordered by time
    size_t m_keptBytes = 0;
    size_t m_keepBudget = 0;
    double m_keepAround = 0; // the time of the latest request: kept frames nearest it stay
};

} // namespace qv
