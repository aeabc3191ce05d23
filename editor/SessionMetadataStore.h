#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/CursorEditConfiguration.h"
#include "model/Json.h"
#include "model/WebcamOverlayLayout.h"

#include <filesystem>
#include <functional>

namespace qv {

// The editor's read-modify-write of a session's "metadata.json": the editor's keys ("timelineEdit",
// "cursorEdit", "webcamOverlay", "webcamOverlayEnabled") are set or removed and every other key is written
// back as it was read, pretty-printed with sorted keys, through the atomic JSON writer (a reader never
// sees half a file).
//
// A missing file, or one whose content is not a JSON object, starts from an empty object. A file that
// exists but cannot be read (an input or output error, a folder, FIFO or device in its place, more than
// maxSmallJsonFileBytes, values nested deeper than json::maxDepth) is left alone: nothing is written, so
// the recording's keys are never lost to a read failure, and the reason goes to the log. Failures are not
// reported to the user; each call returns whether the file now holds the change. Blocking file I/O on the
// calling thread.
class SessionMetadataStore {
public:
    explicit SessionMetadataStore(std::filesystem::path sessionDirectory);

    const std::filesystem::path& metadataURL() const { return m_metadataURL; }

    // Reads the object, applies `change` and writes it.
    bool update(const std::function<void(Json& object)>& change) const;

    // "timelineEdit" for `edit`, or its removal when the edit counts as unedited (one kept range that is
    // the identity for `sourceDuration`, no zoom ranges, zoom list never authored) or cannot be encoded.
    bool persistTimelineEdit(const ClipTimelineEdit& edit, double sourceDuration) const;
    bool removeTimelineEdit() const;
    bool persistCursorConfiguration(const CursorEditConfiguration& configuration) const;
    bool persistWebcamOverlay(const WebcamOverlayLayout& layout) const;
    bool persistWebcamOverlayEnabled(bool enabled) const;

    // Whether the edit counts as the unedited clip (see persistTimelineEdit).
    static bool isUnedited(const ClipTimelineEdit& edit, double sourceDuration);

private:
    std::filesystem::path m_metadataURL;
};

} // namespace qv
