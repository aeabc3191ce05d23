#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/PreviewConfiguration.h"
#include "model/RecordedCursorSample.h"
#include "render/RenderScene.h"
#include "scene/SceneEvaluator.h"

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// The session's pointer recordings, "cursor.json" (decoded) and "input.json" (parsed), read once and
// handed out again while the files stay as they were (same size, change time and inode): a zoom drag
// rebuilds the scene many times a second and must not parse them every time. GUI thread only.
class SessionPointerCache {
public:
    explicit SessionPointerCache(std::filesystem::path sessionDirectory);

    // "cursor.json" in file order; none when it is missing or does not decode.
    const std::optional<std::vector<RecordedCursorSample>>& cursorSamples();
    // "input.json" parsed; an empty array when it is missing or not JSON.
    const Json& input();

    // How many times each file was actually parsed (for tests).
    int cursorReads() const { return m_cursorReads; }
    int inputReads() const { return m_inputReads; }

private:
    struct Stamp {
        bool exists = false;
        off_t size = 0;
        timespec changed{};
        ino_t inode = 0;
        bool operator==(const Stamp& other) const;
    };
    static Stamp stampOf(const std::filesystem::path& path);

    std::filesystem::path m_directory;
    std::optional<Stamp> m_cursorStamp;
    std::optional<Stamp> m_inputStamp;
    std::optional<std::vector<RecordedCursorSample>> m_cursorSamples;
    Json m_input = Json::array();
    int m_cursorReads = 0;
    int m_inputReads = 0;
};

// What one scene build works from: the session, the clip's upright screen size and lengths, the
// presentation settings and the edit.
struct EditorSceneInputs {
    std::filesystem::path sessionDirectory;
    Size displayVideoSize;
    double sourceDurationSeconds = 0;
    double frameDurationSeconds = 1.0 / 30;
    PreviewConfiguration configuration;
    std::optional<CustomBackgroundItem> selectedCustomBackgroundItem;
    ClipTimelineEdit timelineEdit;
};

// The live preview's scene function and background for the inputs: the static layout on the canvas of the
// recording's capture size shaped by the aspect ratio, the cursor model (only with capture geometry
// events in "metadata.json"), the zoom camera of the edit and the frame rate. Never fails; anything
// missing leaves its part out.
struct BuiltEditorScene {
    std::shared_ptr<const SceneEvaluator> evaluator;
    RenderScene scene;
};
BuiltEditorScene buildEditorScene(const EditorSceneInputs& inputs, SessionPointerCache& pointer);

} // namespace qv
