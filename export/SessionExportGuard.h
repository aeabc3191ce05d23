#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Keeps exports of one session from overlapping: they would write the same temporary file. While a
// guard for a session folder lives on one thread, creating a guard for the same folder on another
// thread fails with `SessionAssetComposerError` exportFailed "Quorvane is already exporting this
// recording."; the same thread may nest guards (the shareable export holds one around the conversion,
// which takes its own). Process-wide; any thread.
class SessionExportGuard {
public:
    explicit SessionExportGuard(const std::filesystem::path& sessionDirectory);
    ~SessionExportGuard();
    SessionExportGuard(const SessionExportGuard&) = delete;
    SessionExportGuard& operator=(const SessionExportGuard&) = delete;

private:
    std::string m_key;
};

} // namespace qv
