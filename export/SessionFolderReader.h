#pragma once

#include "media/MediaAsset.h"
#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/RecordedCursorSample.h"
#include "model/WebcamOverlayLayout.h"
#include "platform/MediaTime.h"
#include "scene/ZoomTimeline.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// The readers of a finished session folder. Holds only the folder and the display recording's path and
// keeps no other state: every reader reads what it needs afresh (so "metadata.json" is read by each
// reader that needs it). Readers never fail: a missing or unreadable file, a value of the wrong kind or a
// missing key gives the reader's fixed default. Any thread may call them, also at the same time.
class SessionFolderReader {
public:
    explicit SessionFolderReader(std::filesystem::path sessionDirectory);

    const std::filesystem::path& sessionDirectory() const { return m_sessionDirectory; }
    // The display recording, "display.mov" in the session folder.
    const std::filesystem::path& finalVideoURL() const { return m_finalVideoURL; }

    // The stored "timelineEdit" for a recording of `sourceDuration` seconds: normalised, else the whole
    // recording (identity edit), else none (a recording of 1e-6 s or less).
    std::optional<ClipTimelineEdit> loadTimelineEdit(double sourceDuration) const;
    // With a given edit: that edit normalised (none when nothing is left of it). Without one: as
    // loadTimelineEdit.
    std::optional<ClipTimelineEdit> loadNormalizedTimelineEdit(const std::optional<ClipTimelineEdit>& edit,
                                                               double sourceDuration) const;
    // Seconds per frame of the recording ("fps" of "metadata.json", else the video's nominal rate);
    // 1/30 when neither is usable.
    double sourceVideoInfo() const;
    // The recording's frame duration: 1/fps from "metadata.json" when its "fps" is a number whose
    // integral part is above 0, else 1/round(nominal rate of `track`), else 1/30.
    MediaTime loadFrameRate(const std::optional<MediaTrackInfo>& track) const;
    // "width" and "height" of "metadata.json", each independently, as stored (zero and negative included);
    // the fallback's side for a missing or unusable key.
    Size loadCaptureSize(Size fallback) const;
    // The stored overlay layout normalised; else, when the session has "webcam.mp4", the composer's own
    // default layout; else none.
    std::optional<WebcamOverlayLayout> loadWebcamOverlayLayout() const;
    // "webcamOverlayEnabled" (a boolean, or a number where non-zero is true); true when it is missing.
    bool loadWebcamOverlayEnabled() const;
    // The layout for the editor's camera controls: the given anchor, frame type, size fraction (clamped
    // to [0.12, 0.5]) and roundness on the stored capture size (1920 × 1080 without one), mirrored as the
    // stored layout (true without one); none when there is neither a stored layout nor "webcam.mp4".
    std::optional<WebcamOverlayLayout> loadPreviewWebcamOverlay(WebcamOverlayAnchor anchor,
                                                                WebcamOverlayFrameType frameType, double size,
                                                                double roundness) const;
    // Whether the session holds "webcam.mp4", "mic.m4a" or "system-audio.m4a".
    bool hasCompanionMedia() const;
    // The automatic zoom regions of the recorded clicks; empty without a usable recording or "cursor.json".
    std::vector<ZoomRange> detectAutoZoomRanges() const;
    // The zoom camera of the session for an edit: the edit's zoom ranges; none when the user removed them
    // all; else those of "zoom.json"; else the automatic ones; none when there are no ranges or the
    // duration is not positive. The camera path is pre-computed on the background executor (the timeline
    // is held weakly there); the result does not wait for it.
    std::shared_ptr<ZoomTimeline> loadCursorInputAndZoom(const std::optional<ClipTimelineEdit>& edit,
                                                         double duration) const;
    // The same from pointer data the caller has already read ("cursor.json" decoded, "input.json" parsed),
    // for callers that keep them between builds.
    std::shared_ptr<ZoomTimeline>
    zoomCameraFrom(const std::optional<ClipTimelineEdit>& edit, double duration,
                   const std::optional<std::vector<RecordedCursorSample>>& decoded, const Json& input) const;

    // "cursor.json" decoded in file order; none when it cannot be read or decoded. A recording that was
    // killed has no "cursor.json": its samples are rebuilt from the journal "cursor.jsonl" (every whole,
    // decodable line).
    std::optional<std::vector<RecordedCursorSample>> readCursorSamples() const;
    // The parsed "input.json", or an empty array when it cannot be read or parsed; without "input.json",
    // the entries of the journal "input.jsonl" when there is one.
    Json readInput() const;

    // What a recording that did not stop cleanly left missing, and what stands in for it, one sentence
    // each (empty for a complete session folder, and for a folder without "display.mov", which does not
    // build at all). Tools print these; the editor shows them.
    std::vector<std::string> incompleteRecordingNotes() const;

    // The parsed "metadata.json", or an empty object when it is missing, unreadable or not an object.
    Json readMetadata() const;
    // Whether the session folder holds a file of that name.
    bool hasFile(const char* name) const;

private:
    std::filesystem::path m_sessionDirectory;
    std::filesystem::path m_finalVideoURL;
};

} // namespace qv
