#include "editor/EditorSceneBuilder.h"

#include "export/SessionFolderReader.h"

#include "export/SessionAssetComposer.h"
#include "export/SessionSceneLayout.h"
#include "model/CanvasAspectRatio.h"
#include "model/CaptureGeometry.h"
#include "model/JsonFileWriter.h"
#include "platform/BackgroundExecutor.h"
#include "scene/CursorAssetDescriptor.h"
#include "scene/CursorOverlay.h"
#include "scene/ZoomTimeline.h"

#include <sys/stat.h>

#include <algorithm>

namespace qv {

namespace fs = std::filesystem;

bool SessionPointerCache::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && size == other.size && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec && inode == other.inode;
}

SessionPointerCache::SessionPointerCache(fs::path sessionDirectory)
    : m_directory(std::move(sessionDirectory)) {}

SessionPointerCache::Stamp SessionPointerCache::stampOf(const fs::path& path) {
    struct stat info {};
    Stamp stamp;
    if (::stat(path.c_str(), &info) == 0) {
        stamp.exists = true;
        stamp.size = info.st_size;
        stamp.changed = info.st_ctim;
        stamp.inode = info.st_ino;
    }
    return stamp;
}

const std::optional<std::vector<RecordedCursorSample>>& SessionPointerCache::cursorSamples() {
    const fs::path path = m_directory / "cursor.json";
    const Stamp stamp = stampOf(path);
    if (!m_cursorStamp || !(*m_cursorStamp == stamp)) {
        m_cursorStamp = stamp;
        ++m_cursorReads;
        try {
            m_cursorSamples = decodeRecordedCursorSamples(readJsonFile(path));
        } catch (const std::exception&) {
            m_cursorSamples.reset();
        }
    }
    return m_cursorSamples;
}

const Json& SessionPointerCache::input() {
    const fs::path path = m_directory / "input.json";
    const Stamp stamp = stampOf(path);
    if (!m_inputStamp || !(*m_inputStamp == stamp)) {
        m_inputStamp = stamp;
        ++m_inputReads;
        try {
            m_input = readJsonFile(path);
        } catch (const std::exception&) {
            m_input = Json::array();
        }
    }
    return m_input;
}

namespace {

// The zoom camera for the edit, as the session composer makes it, from the cached pointer files.
std::shared_ptr<ZoomTimeline> zoomCamera(const fs::path& directory, const ClipTimelineEdit& edit,
                                         double duration, SessionPointerCache& pointer) {
    return SessionFolderReader(directory).zoomCameraFrom(edit, duration, pointer.cursorSamples(),
                                                         pointer.input());
}

} // namespace

BuiltEditorScene buildEditorScene(const EditorSceneInputs& inputs, SessionPointerCache& pointer) {
    const SessionAssetComposer composer(inputs.sessionDirectory);
    const PreviewConfiguration& c = inputs.configuration;
    const double D = inputs.sourceDurationSeconds > 0 ? inputs.sourceDurationSeconds : 0.0;
    const ClipTimelineEdit edit = inputs.timelineEdit.normalized(D).value_or(
        ClipTimelineEdit{{}, {}, inputs.timelineEdit.motionBlur, inputs.timelineEdit.zoomRangesAuthored});

    const Size capture = composer.loadCaptureSize(inputs.displayVideoSize);
    const Size canvas = canvasSize(c.canvasAspectRatio, capture);

    SessionBuildConfiguration layout;
    layout.backgroundStyle = c.backgroundStyle;
    layout.canvasAspectRatio = c.canvasAspectRatio;
    layout.backgroundPadding = c.backgroundPadding;
    layout.screenCornerRadius = c.screenCornerRadius;
    layout.backgroundShadowDepth = c.backgroundShadowDepth;
    layout.webcamOverlayEnabled = c.webcamOverlayEnabled;
    std::optional<WebcamOverlayLayout> webcam;
    if (c.webcamOverlayEnabled && composer.hasFile("webcam.mp4")) {
        if (const auto stored = WebcamOverlayLayout::fromMetadata(composer.readMetadata())) {
            webcam = stored->normalized();
        }
    }

    auto evaluator = std::make_shared<SceneEvaluator>();
    evaluator->staticState = staticStateFor(layout, canvas, inputs.displayVideoSize, webcam);
    evaluator->timelineEdit = edit;
    const Json metadata = composer.readMetadata();
    const auto stored = metadata.find("captureGeometryEvents");
    if (const auto events = decodeCaptureGeometryEvents(stored == metadata.end() ? nullptr : &*stored)) {
        if (const auto& samples = pointer.cursorSamples()) {
            evaluator->cursorOverlay =
                CursorOverlay::load(*samples, pointer.input(), *events, c.cursorConfiguration,
                                    CursorAssetDescriptor::defaultArrow(), edit, D);
        }
    }
    evaluator->zoomTimeline = zoomCamera(inputs.sessionDirectory, edit, D, pointer);
    evaluator->motionBlurConfig = edit.motionBlur;
    const double f = inputs.frameDurationSeconds;
    evaluator->renderFPS = std::max(1.0, f > 0 ? 1.0 / f : 60.0);

    BuiltEditorScene built;
    built.evaluator = std::move(evaluator);
    built.scene.background = {c.backgroundStyle, c.customBackgroundImagePath,
                              inputs.selectedCustomBackgroundItem};
    return built;
}

} // namespace qv
