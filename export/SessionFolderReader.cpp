// The readers of a session folder.
#include "export/SessionFolderReader.h"

#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"
#include "platform/BackgroundExecutor.h"
#include "scene/Click.h"
#include "scene/CursorOverlay.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace qv {

namespace {

// A JSON number (never a boolean or a text).
std::optional<double> numberValue(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

} // namespace

SessionFolderReader::SessionFolderReader(std::filesystem::path sessionDirectory)
    : m_sessionDirectory(std::move(sessionDirectory))
    , m_finalVideoURL(m_sessionDirectory / "display.mov") {}

Json SessionFolderReader::readMetadata() const {
    try {
        Json value = readJsonFile(m_sessionDirectory / "metadata.json", maxSmallJsonFileBytes);
        if (value.is_object()) {
            return value;
        }
    } catch (const std::exception&) {
        // Missing, unreadable or not JSON: read as an empty dictionary.
    }
    return Json::object();
}

bool SessionFolderReader::hasFile(const char* name) const {
    // Only a regular file counts: a FIFO or a device in a file's place is never opened.
    std::error_code ec;
    return std::filesystem::is_regular_file(m_sessionDirectory / name, ec);
}

std::optional<ClipTimelineEdit> SessionFolderReader::loadTimelineEdit(double sourceDuration) const {
    return loadNormalizedTimelineEdit(std::nullopt, sourceDuration);
}

std::optional<ClipTimelineEdit>
SessionFolderReader::loadNormalizedTimelineEdit(const std::optional<ClipTimelineEdit>& edit,
                                                double sourceDuration) const {
    if (edit) {
        return edit->normalized(sourceDuration, 0);
    }
    const Json metadata = readMetadata();
    const auto stored = metadata.find("timelineEdit");
    if (auto decoded = decodeClipTimelineEdit(stored == metadata.end() ? nullptr : &*stored)) {
        if (auto normalized = decoded->normalized(sourceDuration, 0)) {
            return normalized;
        }
    }
    return ClipTimelineEdit::identity(sourceDuration);
}

MediaTime SessionFolderReader::loadFrameRate(const std::optional<MediaTrackInfo>& track) const {
    const Json metadata = readMetadata();
    if (const auto fps = numberValue(metadata, "fps")) {
        // Read as a 32-bit integer with the fraction dropped (29.97 reads as 29).
        const double whole = std::trunc(*fps);
        if (whole > 0 && whole <= std::numeric_limits<int32_t>::max()) {
            return {1, static_cast<int32_t>(whole)};
        }
    }
    double rate = 0;
    if (track) {
        rate = std::round(track->nominalFrameRate); // halves away from zero
    }
    // A rate that is not finite or beyond 32 bits is as unusable as a missing one.
    if (!std::isfinite(rate) || rate < 1 || rate > std::numeric_limits<int32_t>::max()) {
        rate = 30;
    }
    return {1, static_cast<int32_t>(rate)};
}

double SessionFolderReader::sourceVideoInfo() const {
    std::optional<MediaTrackInfo> track;
    if (const auto asset = MediaAsset::openIfReadable(m_finalVideoURL)) {
        track = asset->firstVideoTrack();
    }
    const double f = loadFrameRate(track).seconds();
    return (std::isfinite(f) && f > 0) ? f : 1.0 / 30.0;
}

Size SessionFolderReader::loadCaptureSize(Size fallback) const {
    const Json metadata = readMetadata();
    return {numberValue(metadata, "width").value_or(fallback.width),
            numberValue(metadata, "height").value_or(fallback.height)};
}

std::optional<WebcamOverlayLayout> SessionFolderReader::loadWebcamOverlayLayout() const {
    if (const auto stored = WebcamOverlayLayout::fromMetadata(readMetadata())) {
        return stored->normalized();
    }
    if (hasFile("webcam.mp4")) {
        WebcamOverlayLayout layout;
        layout.x = 0.78;
        layout.y = 0.74;
        layout.width = 0.18;
        layout.height = 0.18;
        layout.mirrored = true;
        layout.frameType = WebcamOverlayFrameType::square;
        layout.roundness = 0.68;
        layout.size = 1.0 - 0.68; // 0.31999999999999995, one step below the double nearest 0.32
        return layout;
    }
    return std::nullopt;
}

bool SessionFolderReader::loadWebcamOverlayEnabled() const {
    const Json metadata = readMetadata();
    const auto it = metadata.find("webcamOverlayEnabled");
    if (it == metadata.end()) {
        return true;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return it->get<double>() != 0;
    }
    return true;
}

std::optional<WebcamOverlayLayout>
SessionFolderReader::loadPreviewWebcamOverlay(WebcamOverlayAnchor anchor, WebcamOverlayFrameType frameType,
                                              double size, double roundness) const {
    const auto stored = loadWebcamOverlayLayout();
    if (!stored && !hasFile("webcam.mp4")) {
        return std::nullopt;
    }
    const Size capture = loadCaptureSize({1920, 1080});
    return WebcamOverlayLayout::anchored(anchor, frameType, size, roundness, stored ? stored->mirrored : true,
                                         capture);
}

bool SessionFolderReader::hasCompanionMedia() const {
    return hasFile("webcam.mp4") || hasFile("mic.m4a") || hasFile("system-audio.m4a");
}

std::optional<std::vector<RecordedCursorSample>> SessionFolderReader::readCursorSamples() const {
    if (!hasFile("cursor.json") && hasFile(kCursorJournalFileName)) {
        try {
            std::vector<RecordedCursorSample> samples;
            for (const Json& line : readJsonLines(m_sessionDirectory / kCursorJournalFileName)) {
                try {
                    samples.push_back(RecordedCursorSample::fromJson(line));
                } catch (const std::exception&) {
                    // A damaged line: the others still count.
                }
            }
            return samples;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    try {
        return decodeRecordedCursorSamples(readJsonFile(m_sessionDirectory / "cursor.json"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json SessionFolderReader::readInput() const {
    try {
        if (!hasFile("input.json") && hasFile(kInputJournalFileName)) {
            return readJsonLines(m_sessionDirectory / kInputJournalFileName);
        }
        return readJsonFile(m_sessionDirectory / "input.json");
    } catch (const std::exception&) {
        return Json::array();
    }
}

std::vector<std::string> SessionFolderReader::incompleteRecordingNotes() const {
    std::vector<std::string> notes;
    if (!hasFile("display.mov")) {
        return notes; // not a recording at all: building it says so
    }
    if (!hasFile("metadata.json")) {
        notes.push_back("The recording has no \"metadata.json\": its size and frame rate are taken from "
                        "\"display.mov\".");
    }
    if (!hasFile("cursor.json") && hasFile(kCursorJournalFileName)) {
        notes.push_back("The recording did not stop cleanly: \"cursor.json\" is missing, and the pointer "
                        "samples saved while recording (\"cursor.jsonl\") are used instead.");
    } else if (!hasFile("cursor.json") && hasFile("cursors.json")) {
        notes.push_back("The recording did not stop cleanly: \"cursor.json\" is missing, and the pointer "
                        "movements are lost.");
    }
    if (!hasFile("input.json") && hasFile(kInputJournalFileName)) {
        notes.push_back("The recording did not stop cleanly: \"input.json\" is missing, and the clicks and "
                        "keys saved while recording (\"input.jsonl\") are used instead.");
    }
    // A media file that ends inside a sample (its disk filled up, the process was killed, a copy stopped
    // short) is used up to its last whole one.
    for (const char* name : {"display.mov", "webcam.mp4", "mic.m4a", "system-audio.m4a"}) {
        const auto asset =
            hasFile(name) ? MediaAsset::openIfReadable(m_sessionDirectory / name) : std::nullopt;
        if (asset && asset->isCutOff()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", asset->durationSeconds());
            notes.push_back("\"" + std::string(name) + "\" is cut off: it is used up to " + seconds +
                            " s, the end of what it holds whole.");
        }
    }
    return notes;
}

std::vector<ZoomRange> SessionFolderReader::detectAutoZoomRanges() const {
    const auto asset = MediaAsset::openIfReadable(m_finalVideoURL);
    const double duration = asset ? asset->durationSeconds() : 0.0;
    if (!(duration > 0)) {
        return {};
    }
    const auto samples = readCursorSamples();
    if (!samples) {
        return {};
    }
    const Json input = readInput();
    const double startOffset = CursorOverlay::loadInputs(input, samples, duration).startOffset;
    const auto clicks = ZoomTimeline::loadClicks(input, *samples, startOffset, duration, 1.0);
    return ZoomTimeline::autoZoomRanges(clicks, AutoZoomConfiguration{}, duration);
}

std::shared_ptr<ZoomTimeline>
SessionFolderReader::loadCursorInputAndZoom(const std::optional<ClipTimelineEdit>& edit,
                                            double duration) const {
    if (!(duration > 0)) {
        return nullptr;
    }
    return zoomCameraFrom(edit, duration, readCursorSamples(), readInput());
}

std::shared_ptr<ZoomTimeline>
SessionFolderReader::zoomCameraFrom(const std::optional<ClipTimelineEdit>& edit, double duration,
                                    const std::optional<std::vector<RecordedCursorSample>>& decoded,
                                    const Json& input) const {
    if (!(duration > 0)) {
        return nullptr;
    }
    const std::vector<RecordedCursorSample> samples = decoded.value_or(std::vector<RecordedCursorSample>{});
    const double startOffset = CursorOverlay::loadInputs(input, decoded, duration).startOffset;
    const auto clicks = ZoomTimeline::loadClicks(input, samples, startOffset, duration, 1.0);

    std::vector<ZoomRange> ranges;
    if (edit && !edit->zoomRanges.empty()) {
        ranges = edit->zoomRanges;
    } else if (edit && edit->zoomRangesAuthored) {
        return nullptr; // the user removed every zoom region
    } else {
        try {
            ranges = json::arrayOf(readJsonFile(m_sessionDirectory / "zoom.json", maxSmallJsonFileBytes),
                                   ZoomRange::fromJson);
        } catch (const std::exception&) {
            ranges.clear();
        }
        if (ranges.empty()) {
            ranges = ZoomTimeline::autoZoomRanges(clicks, AutoZoomConfiguration{}, duration);
        }
    }
    if (ranges.empty()) {
        return nullptr;
    }
    auto timeline =
        ZoomTimeline::makeForSession(std::move(ranges), samples, startOffset, clicks, edit, duration);
    std::weak_ptr<const ZoomTimeline> weak = timeline;
    BackgroundExecutor::shared().post([weak] { ZoomTimeline::prewarmFrames(weak); });
    return timeline;
}

} // namespace qv
