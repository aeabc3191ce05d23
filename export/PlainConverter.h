#pragma once

#include "export/ExportProgress.h"
#include "export/MovieExportSession.h"
#include "media/MediaAsset.h"

#include <filesystem>
#include <vector>

namespace qv {

// The conversion of a recording that needs nothing drawn over it: its tracks copied into the output
// container when it takes them, else transcoded.
class PlainConverter {
public:
    PlainConverter(std::filesystem::path sessionDirectory, MainThreadPoster mainThread)
        : m_sessionDirectory(std::move(sessionDirectory))
        , m_mainThread(std::move(mainThread)) {}

    // Converts the movie `asset` into `outputURL` at the highest quality (tracks copied when the container
    // allows, else transcoded), for recordings that need nothing drawn over them. Any file at the output is
    // removed first. Progress goes to `progress` through the main-thread poster: at once, then about every
    // 0.1 s while the conversion runs, and 1.0 after success, which is always the last report. Blocks the
    // caller until the file is written; call it off the GUI thread. Calls for one session do not overlap:
    // a second call while one runs on another thread fails (`SessionExportGuard`).
    // Failures are `SessionAssetComposerError`: exportFailed "Failed to create export session." (source
    // unreadable), `unsupportedOutputType`, exportFailed with the conversion's error text (else "Export
    // failed."), "Export was cancelled.", "Export did not complete.".
    void exportAsset(const MediaAsset& asset, const std::filesystem::path& outputURL,
                     const ExportProgress& progress) const;
    // The container for an output file: "mp4" (any case) → MPEG-4 when supported, else
    // `unsupportedOutputType`; any other extension → QuickTime when supported, else the first supported.
    static MovieExportSession::FileType
    exportSessionFileType(const std::vector<MovieExportSession::FileType>& supported,
                          const std::filesystem::path& outputURL);

private:
    std::filesystem::path m_sessionDirectory;
    MainThreadPoster m_mainThread;
};

} // namespace qv
