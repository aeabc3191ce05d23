#pragma once

#include "media/FfmpegHandles.h"
#include "media/MediaAsset.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// One opened media file of a session folder (a demuxer context), owned and closed by this object.
//
// Session files are opened with a forced demuxer and only the "file" protocol: content probing would let
// a file named "display.mov" that is really a playlist (HLS, concat) open other files or network
// addresses. Every file the system records is an ISO media file (.mov, .mp4, .m4a), so the demuxer is
// FFmpeg's "mov" (which reads all three) unless the caller names another.
//
// A file can end before the samples its index lists: a recording whose disk filled up or whose process
// was killed mid-write, or a copy that stopped short. Such a file has a cut-off tail: reading ends at the
// last sample that lies whole in the file (with a warning in the log), as at the end of the file, instead
// of failing on the first sample that is missing; what is there decodes as before.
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

    // Whether the file ends before data its index points at (see above).
    bool hasCutOffTail() const { return m_cutOffTail; }

    // Where track `streamIndex` ends when the file's tail is cut off: the end (seconds on the track's own
    // time line) of the last sample before the first one that is not whole in the file, which lasts until
    // that one begins, as the index says; `cut` false when every sample of the track is whole, and `end`
    // none when not even its first is. Reads the file from the last key frame before the cut; the read
    // position is left wherever that ends.
    struct WholeSamples {
        bool cut = false;
        std::optional<double> end;
    };
    WholeSamples wholeSamplesOf(int streamIndex);
    // With a cut-off tail: the time (seconds on the track's time line, as the index keeps it) of the last
    // key frame of track `streamIndex` before its first sample that is not whole; none without a cut, or
    // when no key frame lies before it. Where a seek past the whole part goes instead.
    std::optional<double> lastWholeKeyFrameSeconds(int streamIndex) const;

    // Reads the next packet of the file (of any track the demuxer does not skip) into `packet`. False at
    // the end of the file, which for a file with a cut-off tail is also where the first sample that is not
    // whole lies. Another failure throws `MediaError` "<failure> "<name>": <reason>", e.g. "Couldn't read
    // the video of" as `failure`.
    bool readPacket(AVPacket* packet, const std::string& failure);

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
    void noteCutOff();
    // The index entry of the first sample of the track that is not whole in the file (the entry count
    // when every one is), and the last key frame entry before it (-1 when there is none).
    struct CutInIndex {
        int firstCut = 0;
        int lastKey = -1;
    };
    CutInIndex cutInIndex(AVStream* track) const;

    std::filesystem::path m_path;
    AVFormatContext* m_context = nullptr;
    int64_t m_fileSize = -1;
    bool m_cutOffTail = false;
    bool m_cutOffNoted = false;
};

} // namespace qv
