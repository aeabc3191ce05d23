#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/ExportProgress.h"
#include "export/PlainConverter.h"
#include "export/SessionAssetBuilder.h"
#include "export/SessionFolderReader.h"
#include "export/ShareRenderCache.h"
#include "model/ClipTimelineEdit.h"
#include "model/ShareableExportResult.h"

#include <filesystem>
#include <optional>

namespace qv {

// The shareable export of a session: the render cache first, then the plain conversion or the
// frame-by-frame render, the result moved into the cache.
class ShareableExporter {
public:
    ShareableExporter(SessionFolderReader reader, MainThreadPoster mainThread)
        : m_reader(reader)
        , m_builder(reader)
        , m_cache(reader)
        , m_conversion(reader.sessionDirectory(), mainThread)
        , m_mainThread(std::move(mainThread)) {}

    // The movie file the editor saves or shares, with its thumbnail. The settings, `timelineEdit` (none:
    // the stored edit) and the session's files are fingerprinted into a render signature; a matching file
    // in the render cache is returned at once (progress 1.0, thumbnail made from that file). Otherwise a
    // recording that needs nothing drawn (background "None", canvas "original", no webcam, microphone or
    // system-audio file, an unedited timeline, no cursor to draw) is converted as it is (`exportAsset`),
    // and every other one is rendered frame by frame (`SessionAssetWriterExporter`, thumbnail chosen from
    // the rendered frames, else taken from the middle of the file). Either file is written to
    // "display.share.mp4" in the session folder and then moved into the render cache; when that move
    // fails, the temporary file is returned to be deleted after use.
    //
    // Blocks; call it off the GUI thread. Progress goes through the main-thread poster. Holds the
    // session's `SessionExportGuard`, so a second call for the same session on another thread fails while
    // one runs. Throws what the build, the conversion and the render throw (`SessionAssetComposerError`
    // among them), missingDisplayTrack (no video in the recording), exportFailed "The edited timeline is
    // empty." and exportFailed "Failed to generate clip thumbnail.". A failed call leaves no temporary
    // file; the cache is changed only by a successful store.
    ShareableExportResult makeShareableExport(const SessionBuildConfiguration& configuration,
                                              const std::optional<ClipTimelineEdit>& timelineEdit,
                                              const ExportProgress& progress) const;
    // "display.share.mp4": the display recording's name with its extension replaced by "share.mp4".
    std::filesystem::path shareExportTemporaryURL() const;

private:
    SessionFolderReader m_reader;
    SessionAssetBuilder m_builder;
    ShareRenderCache m_cache;
    PlainConverter m_conversion;
    MainThreadPoster m_mainThread;
};

} // namespace qv
