#include "editor/SessionMetadataStore.h"

#include "model/JsonDepth.h"
#include "model/JsonFileWriter.h"
#include "platform/Log.h"

#include <optional>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

SessionMetadataStore::SessionMetadataStore(fs::path sessionDirectory)
    : m_metadataURL(std::move(sessionDirectory) / "metadata.json") {}

namespace {

// The file's object; an empty object for a missing file or content that is not a JSON object; none when
// the file exists but cannot be read or cannot be used (no regular file, too large, nested too deep):
// such a file is left as it is, and why is logged.
std::optional<Json> readObject(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    if (status.type() == fs::file_type::not_found) {
        return Json::object();
    }
    try {
        Json value = json::parse(readRegularFile(path, maxSmallJsonFileBytes));
        if (value.is_object()) {
            return value;
        }
    } catch (const JsonDepthError& error) {
        logMessage(LogLevel::warning, "session", path.string() + " is left as it is: " + error.what());
        return std::nullopt;
    } catch (const JsonError&) {
        // Not JSON: counts as an empty object.
    } catch (const std::exception& error) {
        logMessage(LogLevel::warning, "session", error.what());
        return std::nullopt;
    }
    return Json::object();
}

} // namespace

bool SessionMetadataStore::update(const std::function<void(Json&)>& change) const {
    std::optional<Json> object = readObject(m_metadataURL);
    if (!object) {
        return false;
    }
    change(*object);
    try {
        JsonFileWriter::write(m_metadataURL, *object, json::Style::pretty);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SessionMetadataStore::isUnedited(const ClipTimelineEdit& edit, double sourceDuration) {
    return edit.keptRanges.size() == 1 && edit.isIdentity(sourceDuration) && edit.zoomRanges.empty() &&
           !edit.zoomRangesAuthored;
}

bool SessionMetadataStore::persistTimelineEdit(const ClipTimelineEdit& edit, double sourceDuration) const {
    if (isUnedited(edit, sourceDuration)) {
        return removeTimelineEdit();
    }
    Json encoded;
    try {
        encoded = edit.toJson();
        json::requireFinite(encoded);
    } catch (const std::exception&) {
        return removeTimelineEdit();
    }
    return update([&](Json& object) { object["timelineEdit"] = encoded; });
}

bool SessionMetadataStore::removeTimelineEdit() const {
    return update([](Json& object) { object.erase("timelineEdit"); });
}

bool SessionMetadataStore::persistCursorConfiguration(const CursorEditConfiguration& configuration) const {
    Json encoded;
    try {
        encoded = configuration.toJson();
        json::requireFinite(encoded);
    } catch (const std::exception&) {
        return false;
    }
    return update([&](Json& object) { object["cursorEdit"] = encoded; });
}

bool SessionMetadataStore::persistWebcamOverlay(const WebcamOverlayLayout& layout) const {
    Json encoded;
    try {
        encoded = layout.toMetadataJson();
        json::requireFinite(encoded);
    } catch (const std::exception&) {
        return false;
    }
    return update([&](Json& object) { object["webcamOverlay"] = encoded; });
}

bool SessionMetadataStore::persistWebcamOverlayEnabled(bool enabled) const {
    return update([&](Json& object) { object["webcamOverlayEnabled"] = enabled; });
}

} // namespace qv
