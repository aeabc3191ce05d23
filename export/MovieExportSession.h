#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// Converts one movie file into an MPEG-4 or QuickTime file at the highest quality we offer: every audio
// and video track is copied packet for packet when the output container can hold its codec (no quality
// lost, no time spent), and otherwise transcoded (H.264 and AAC). Track orientation and colour tags
// are kept.
//
// One use: construct, `run` once (blocking, on any thread but the GUI thread), read the result.
// `progress` and `status` may be read from any thread while it runs.
class MovieExportSession {
public:
    enum class Status { waiting, exporting, completed, failed, cancelled };
    enum class FileType { mpeg4, quickTimeMovie };

    // Opens the source (a session file: forced demuxer, file protocol only); throws MediaError when it
    // cannot be read.
    explicit MovieExportSession(std::filesystem::path source);
    ~MovieExportSession();
    MovieExportSession(const MovieExportSession&) = delete;
    MovieExportSession& operator=(const MovieExportSession&) = delete;

    // The containers this session can write for its source, most preferred first.
    std::vector<FileType> supportedFileTypes() const;
    // Whether every track would be copied without re-encoding into `type`.
    bool copiesWithoutReencoding(FileType type) const;

    // Writes `output` (which must not exist) as `type`. Ends in `completed` or `failed` (with
    // `errorDescription`); never throws.
    void run(const std::filesystem::path& output, FileType type);
    // Asks a running conversion to stop; it then ends `cancelled`.
    void cancel() { m_cancelRequested = true; }

    Status status() const { return m_status.load(); }
    // Fraction of the source written, 0 … 1.
    float progress() const { return m_progress.load(); }
    std::optional<std::string> errorDescription() const;

private:
    void remux(const std::filesystem::path& output, FileType type);
    void transcode(const std::filesystem::path& output, FileType type);

    std::filesystem::path m_source;
    double m_duration = 0;
    std::atomic<Status> m_status{Status::waiting};
    std::atomic<float> m_progress{0};
    std::atomic<bool> m_cancelRequested{false};
    mutable std::mutex m_lock;
    std::optional<std::string> m_error;
};

} // namespace qv
