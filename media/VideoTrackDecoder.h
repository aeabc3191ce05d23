#pragma once

#include "media/MediaInput.h"
#include "platform/PixelBuffer.h"

#include <filesystem>
#include <memory>
#include <optional>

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
class VideoTrackDecoder {
public:
    VideoTrackDecoder(const std::filesystem::path& path, int streamIndex, DecoderThreads threads = {});
    ~VideoTrackDecoder();
    VideoTrackDecoder(const VideoTrackDecoder&) = delete;
    VideoTrackDecoder& operator=(const VideoTrackDecoder&) = delete;

    // Nothing when the track holds no decodable frame.
    std::optional<DecodedVideoFrame> frameAt(double sourceSeconds);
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

    bool decodeInto(Slot& slot);
    // The next frame becomes the current one, and the one after it is decoded.
    void advance();
    void seekTo(double sourceSeconds);
    bool keyFrameBetween(double after, double atOrBefore) const;
    DecodedVideoFrame convert(Slot& slot);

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
    std::optional<DecodedVideoFrame> m_converted; // the current frame, once converted
};

} // namespace qv
