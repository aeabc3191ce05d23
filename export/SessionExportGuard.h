#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Keeps exports of one session from overlapping: they would race for the render cache and render the
// same file twice. While a guard for a session folder lives on one thread, creating a guard for the same
// folder on another thread fails with `SessionAssetComposerError` exportFailed "Quorvane is already
// exporting this recording."; the same thread may nest guards (the shareable export holds one around the
// conversion, which takes its own). Across processes the outermost guard also holds an exclusive
// advisory lock (flock) on the session folder itself, so an export in another process waits for this
// one to finish (and then finds its result in the render cache); no file is created for it. A folder
// that cannot be locked (it cannot be opened, or its file system has no locks) is exported unlocked.
// Any thread.
class SessionExportGuard {
public:
    explicit SessionExportGuard(const std::filesystem::path& sessionDirectory);
    ~SessionExportGuard();
    SessionExportGuard(const SessionExportGuard&) = delete;
    SessionExportGuard& operator=(const SessionExportGuard&) = delete;

private:
    std::string m_key;
    int m_lockFile = -1; // the session folder, locked; only in the outermost guard
};

} // namespace qv
