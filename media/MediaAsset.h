#pragma once

#include "platform/MediaTime.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

enum class MediaKind { video, audio };

// A 2D affine transform in the row-vector convention of movie files' track matrices:
// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct TrackTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // `this` followed by `next`.
    TrackTransform concatenating(const TrackTransform& next) const;
    void apply(double x, double y, double& outX, double& outY) const;
    friend bool operator==(const TrackTransform&, const TrackTransform&) = default;
};

// What a media file says about one of its audio or video tracks.
struct MediaTrackInfo {
    int streamIndex = -1; // index of the stream in the file
    MediaKind kind = MediaKind::video;
    std::string codecName;
    // 0 when the file does not say. For a track cut off mid-write (`cutOff`), up to the end of its last
    // whole sample (0 when not even its first is whole): what can be decoded, not what the index lists.
    double durationSeconds = 0;
    bool cutOff = false;
    // Video: the stored picture size, the track's display matrix (identity when there is none) and its
    // nominal frame rate (average frames per second, 0 when unknown).
    int width = 0;
    int height = 0;
    TrackTransform preferredTransform;
    double nominalFrameRate = 0;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
};

// The description of one session media file: duration and tracks. Opening reads the file's header (and
// for fragmented movies its fragment index) and closes it again; decoding is done by the readers. A file
// that ends before the samples its index lists (see MediaInput) is described by what it holds whole: each
// track ends at its last whole sample, and so does the file.
// A value; thread-safe to share.
class MediaAsset {
public:
    // Throws `MediaError` when the file cannot be opened as an ISO media file.
    static MediaAsset open(const std::filesystem::path& path);
    // Nothing when the file does not exist or cannot be opened.
    static std::optional<MediaAsset> openIfReadable(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return m_path; }
    // The length of the movie: its own duration, else the longest track; never negative. For a file with
    // a cut-off tail, the end of the track that reaches furthest.
    double durationSeconds() const { return m_durationSeconds; }
    // Whether a track of the file ends early because the file was cut off (its `cutOff`).
    bool isCutOff() const;
    const std::vector<MediaTrackInfo>& tracks() const { return m_tracks; }
    std::vector<MediaTrackInfo> tracks(MediaKind kind) const;
    std::optional<MediaTrackInfo> firstVideoTrack() const;

private:
    std::filesystem::path m_path;
    double m_durationSeconds = 0;
    std::vector<MediaTrackInfo> m_tracks;
};

} // namespace qv
