#pragma once

#include "media/FfmpegHandles.h"
#include "media/MediaAsset.h"

#include <filesystem>
#include <string>

namespace qv {

// One opened media file of a session folder (a demuxer context), owned and closed by this object.
//
// Session files are opened with a forced demuxer and only the "file" protocol: content probing would let
// a file named "display.mov" that is really a playlist (HLS, concat) open other files or network
// addresses. Every file the system records is an ISO media file (.mov, .mp4, .m4a), so the demuxer is
// FFmpeg's "mov" (which reads all three) unless the caller names another.
//
// Not thread-safe: one thread uses an input at a time. Construction throws `MediaError`.
class MediaInput {
public:
    explicit MediaInput(const std::filesystem::path& path, const std::string& demuxer = "mov");
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* context() const { return m_context; }
    AVStream* stream(int index) const;
    const std::filesystem::path& path() const { return m_path; }

    // Opens a decoder for track `streamIndex`, which must be of `kind`, and has the demuxer skip every
    // other track from then on. `threadCount` 0 lets FFmpeg choose; 1 (FFmpeg's default) decodes on the
    // calling thread. Throws `MediaError`.
    AvCodecContextPtr openDecoder(int streamIndex, MediaKind kind, int threadCount = 1);

    // For a decoder of track `streamIndex` that asked for more input: reads packets (skipping other
    // tracks) until one is sent to `decoder` and returns true; at the end of the file tells the decoder
    // to drain and returns false. `packet` is the caller's scratch packet, left empty. `kind` names the
    // track in errors ("Couldn't read the audio of …", "Couldn't decode the video of …"); a packet the
    // decoder finds invalid is skipped. Throws `MediaError`.
    bool sendNextPacket(AVCodecContext* decoder, int streamIndex, AVPacket* packet, MediaKind kind);

private:
    std::filesystem::path m_path;
    AVFormatContext* m_context = nullptr;
};

} // namespace qv
