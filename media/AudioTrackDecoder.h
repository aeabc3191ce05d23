#pragma once

#include "media/MediaInput.h"

#include <cstdint>
#include <filesystem>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace qv {

// Decodes one audio track of a session file as 48 kHz stereo float, addressed by sample position on the
// file's own time line (position p is the instant p / 48000 s). `read` returns exactly the samples asked
// for: positions before the track's first sample, after its last one, or inside a gap of the file read
// as silence; a file cut off mid-write ends at its last whole frame (see MediaInput), silence after it.
// A mono track plays at its recorded level on both channels.
//
// Reading forward continues where the last read ended; any other position seeks (with a short pre-roll so
// the codec settles before the first sample returned). Not thread-safe: one thread at a time.
// Construction and `read` throw `MediaError` (a damaged packet is skipped, not reported).
class AudioTrackDecoder {
public:
    static constexpr int kSampleRate = 48000;

    AudioTrackDecoder(const std::filesystem::path& path, int streamIndex);
    ~AudioTrackDecoder();
    AudioTrackDecoder(const AudioTrackDecoder&) = delete;
    AudioTrackDecoder& operator=(const AudioTrackDecoder&) = delete;

    // Fills left[0, count) and right[0, count) with the samples at positions [position, position + count).
    void read(int64_t position, float* left, float* right, size_t count);

private:
    void seekTo(int64_t position);
    bool decodeMore(); // appends to the buffer; false at the end of the track
    void append(const float* left, const float* right, size_t count, int64_t position);

    MediaInput m_input;
    int m_streamIndex;
    double m_timeBase = 0;
    AvCodecContextPtr m_codec;
    AvPacketPtr m_packet;
    AvFramePtr m_frame;
    SwrContextPtr m_swr;
    bool m_monoSource = false;
    bool m_draining = false;
    bool m_ended = false;
    bool m_positioned = false;
    // Decoded samples [m_bufferStart, m_bufferStart + m_left.size()).
    std::vector<float> m_left;
    std::vector<float> m_right;
    int64_t m_bufferStart = 0;
    bool m_haveBuffered = false; // m_bufferStart/size describe where decoding stands
    int64_t m_nextRead = INT64_MIN;
    std::vector<float> m_scratch;
};

} // namespace qv
