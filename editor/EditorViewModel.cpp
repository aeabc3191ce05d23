#include "editor/EditorViewModel.h"

#include "editor/EditorTitleText.h"
#include "editor/RenderProgressRelay.h"

#include <QLocale>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Connects the change signal of every property of `source` to `slot` of `receiver`.
void connectAllNotifySignals(QObject* source, QObject* receiver, const char* slot) {
    const QMetaObject* meta = source->metaObject();
    const int slotIndex =
        receiver->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    const QMetaMethod target = receiver->metaObject()->method(slotIndex);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) {
            QObject::connect(source, property.notifySignal(), receiver, target, Qt::UniqueConnection);
        }
    }
}

} // namespace

EditorViewModel::EditorViewModel(EditorStartingValues values, EditorHooks hooks,
                                 std::shared_ptr<PreferenceStore> preferences,
                                 std::unique_ptr<EditorPlayback> playback, QObject* parent)
    : QObject(parent)
    , m_values(std::move(values))
    , m_hooks(std::move(hooks))
    , m_composer(m_values.sessionDirectory)
    , m_metadata(m_values.sessionDirectory)
    , m_pointerCache(m_values.sessionDirectory)
    , m_previewTitle(m_values.previewTitle)
    , m_progressRelay(std::make_shared<RenderProgressRelay>(this)) {
    m_presentation = new EditorPresentation(m_values, std::move(preferences), this);
    connect(m_presentation, &EditorPresentation::configurationEdited, this,
            &EditorViewModel::presentationEdited);
    m_playback = playback ? playback.release() : new EditorPlayback();
    m_playback->setParent(this);
    EditorTimelineState::Context timeline;
    timeline.sourceDurationSeconds = m_values.sourceDurationSeconds;
    timeline.frameDurationSeconds = m_values.frameDurationSeconds;
    timeline.playback = m_playback;
    timeline.detectZoomRegions = [this] { return m_composer.detectAutoZoomRanges(); };
    m_timeline = new EditorTimelineState(m_values.timelineEdit, m_values.selectedTimelineSegmentIndex,
                                         std::move(timeline), this);
    connect(m_timeline, &EditorTimelineState::cutEdited, this, &EditorViewModel::timelineCutEdited);
    connect(m_timeline, &EditorTimelineState::zoomEdited, this, &EditorViewModel::timelineZoomEdited);
    connect(m_timeline, &EditorTimelineState::editRefused, this,
            [this](const QString& message) { setErrorMessage(message); });
    m_playback->attach(this);
    m_waveform = new TimelineWaveform(this);

    for (QObject* part : {static_cast<QObject*>(m_presentation), static_cast<QObject*>(m_timeline),
                          static_cast<QObject*>(m_playback)}) {
        connectAllNotifySignals(part, this, "refreshDerived()");
    }
    for (auto signal : {&EditorViewModel::isRenderingChanged, &EditorViewModel::isUploadingChanged,
                        &EditorViewModel::isBusyChanged, &EditorViewModel::renderProgressChanged,
                        &EditorViewModel::statusMessageChanged, &EditorViewModel::errorMessageChanged}) {
        connect(this, signal, this, &EditorViewModel::refreshDerived);
    }

    m_playback->configurePlayback();
    if (m_hooks.onBackgroundChange) {
        m_hooks.onBackgroundChange(m_presentation->backgroundStyle(),
                                   m_presentation->customBackgroundImagePath(),
                                   m_presentation->customBackgroundThumbnail());
    }
    if (m_hooks.onCursorConfigurationChange) {
        m_hooks.onCursorConfigurationChange(m_presentation->cursorConfiguration());
    }
    persistCursorConfiguration();
    refreshDerived();
    // The waveform is not needed to open the editor: it starts once the event loop is back (a model
    // closed before that never starts it).
    QMetaObject::invokeMethod(this, &EditorViewModel::refreshWaveform, Qt::QueuedConnection);
}

EditorViewModel::~EditorViewModel() {
    m_progressRelay->detach();
    // The players stop (and their threads end) while the composer and the scene they read still exist.
    delete m_playback;
    m_playback = nullptr;
}

void EditorViewModel::refreshWaveform() {
    m_waveform->refresh(m_values.sessionDirectory);
}

void EditorViewModel::setPreviewTitle(const QString& title) {
    if (m_previewTitle == title) {
        return;
    }
    m_previewTitle = title;
    emit previewTitleChanged();
}

void EditorViewModel::editTitle(const QString& input) {
    setPreviewTitle(previewTitleFromInput(input));
}

QString EditorViewModel::sessionTimestampLabel() const {
    return QLocale(QStringLiteral("en_US_POSIX"))
        .toString(m_values.sessionStartedAt.toLocalTime(), QStringLiteral("'Posted today, 'HH:mm"));
}

// --- observed state ---

void EditorViewModel::setIsRendering(bool value) {
    if (m_isRendering == value) {
        return;
    }
    const bool wasBusy = isBusy();
    m_isRendering = value;
    emit isRenderingChanged();
    if (wasBusy != isBusy()) {
        emit isBusyChanged();
    }
}

void EditorViewModel::setIsUploading(bool value) {
    if (m_isUploading == value) {
        return;
    }
    const bool wasBusy = isBusy();
    m_isUploading = value;
    emit isUploadingChanged();
    if (wasBusy != isBusy()) {
        emit isBusyChanged();
    }
}

void EditorViewModel::setActionRunning(bool value) {
    if (m_actionRunning == value) {
        return;
    }
    const bool wasBusy = isBusy();
    m_actionRunning = value;
    if (wasBusy != isBusy()) {
        emit isBusyChanged();
    }
}

void EditorViewModel::setRenderProgress(double value) {
    if (m_renderProgress == value) { // a NaN never equals, so it always counts as a change
        return;
    }
    m_renderProgress = value;
    emit renderProgressChanged();
}

void EditorViewModel::setStatusMessage(std::optional<QString> message) {
    if (m_statusMessage == message) {
        return;
    }
    m_statusMessage = std::move(message);
    emit statusMessageChanged();
}

void EditorViewModel::setErrorMessage(std::optional<QString> message) {
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// --- derived values ---

QString EditorViewModel::footerStatusKind() const {
    switch (m_derived.footerStatus.kind) {
    case EditorStatusState::Kind::idle:
        return QStringLiteral("idle");
    case EditorStatusState::Kind::message:
        return QStringLiteral("message");
    case EditorStatusState::Kind::progress:
        return QStringLiteral("progress");
    case EditorStatusState::Kind::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

void EditorViewModel::refreshDerived() {
    const bool busy = isBusy();
    Derived d;
    d.canSplitAtPlayhead = !busy && m_timeline->canSplitAtPlayhead();
    d.canDeleteSelectedSegment = !busy && m_timeline->canDeleteSelectedSegment();
    d.hasSegmentAfterSelection = !busy && m_timeline->hasSegmentAfterSelection();
    d.canUndo = !busy && !m_timeline->undoStack().empty();
    d.canRedo = !busy && !m_timeline->redoStack().empty();
    d.canRevertAllEdits = !busy && !timelineEdit().isIdentity(m_values.sourceDurationSeconds);

    if (m_errorMessage && !m_errorMessage->isEmpty()) {
        d.footerStatus = EditorStatusState::error(*m_errorMessage);
    } else if (!busy) {
        d.footerStatus = m_statusMessage && !m_statusMessage->isEmpty()
                             ? EditorStatusState::message(*m_statusMessage)
                             : EditorStatusState::idle();
    } else {
        const QString text = m_statusMessage ? *m_statusMessage
                             : m_isUploading ? QStringLiteral("Uploading recording…")
                                             : QStringLiteral("Rendering video…");
        d.footerStatus = EditorStatusState::progress(text, m_renderProgress);
    }
    if (busy) {
        d.footerActionState = {false, false, false, false, QStringLiteral("Sharing…")};
    } else {
        d.footerActionState = {true, true, true, static_cast<bool>(m_hooks.saveLocalBuildClip),
                               QStringLiteral("Share")};
    }

    const Derived old = m_derived;
    m_derived = d;
    if (old.canSplitAtPlayhead != d.canSplitAtPlayhead) {
        emit canSplitAtPlayheadChanged();
    }
    if (old.canDeleteSelectedSegment != d.canDeleteSelectedSegment) {
        emit canDeleteSelectedSegmentChanged();
    }
    if (old.hasSegmentAfterSelection != d.hasSegmentAfterSelection) {
        emit hasSegmentAfterSelectionChanged();
    }
    if (old.canUndo != d.canUndo) {
        emit canUndoChanged();
    }
    if (old.canRedo != d.canRedo) {
        emit canRedoChanged();
    }
    if (old.canRevertAllEdits != d.canRevertAllEdits) {
        emit canRevertAllEditsChanged();
    }
    if (!(old.footerStatus == d.footerStatus)) {
        emit footerStatusChanged();
    }
    if (!(old.footerActionState == d.footerActionState)) {
        emit footerActionStateChanged();
    }
}

// --- the timeline's edits ---

void EditorViewModel::persistTimelineEdit() {
    m_metadata.persistTimelineEdit(timelineEdit(), m_values.sourceDurationSeconds);
}

void EditorViewModel::timelineCutEdited(const QString& status, double time) {
    setErrorMessage(std::nullopt);
    setStatusMessage(status);
    persistTimelineEdit();
    const ClipTimelineEdit& edit = timelineEdit();
    const double duration = edit.editedDuration();
    m_playback->setCurrentTimeSeconds(time);
    m_playback->setDurationSeconds(duration > 0 ? duration : 0.0);
    if (edit.isIdentity(m_values.sourceDurationSeconds)) {
        m_playback->configurePlayback();
    } else {
        m_playback->leaveLivePreview();
        m_playback->rebuildPlaybackAsset(false);
    }
    m_playback->seek(time);
}

void EditorViewModel::timelineZoomEdited() {
    persistTimelineEdit();
    const bool backgroundChanged = buildScene();
    if (m_playback->usesGpuSurface()) {
        m_playback->sceneRebuilt(backgroundChanged);
    }
}

// --- scene ---

bool EditorViewModel::buildScene() {
    EditorSceneInputs inputs;
    inputs.sessionDirectory = m_values.sessionDirectory;
    inputs.displayVideoSize = m_values.displayVideoSize;
    inputs.sourceDurationSeconds = m_values.sourceDurationSeconds;
    inputs.frameDurationSeconds = m_values.frameDurationSeconds;
    inputs.configuration = m_presentation->configuration();
    inputs.selectedCustomBackgroundItem = m_presentation->selectedCustomBackgroundItem();
    inputs.timelineEdit = timelineEdit();
    BuiltEditorScene built = buildEditorScene(inputs, m_pointerCache);
    const bool backgroundChanged = !m_renderScene || !(m_renderScene->background == built.scene.background);
    m_sceneEvaluator = std::move(built.evaluator);
    m_renderScene = built.scene;
    emit sceneEvaluatorChanged();
    return backgroundChanged;
}

void EditorViewModel::rebuildScene() {
    if (!m_playback->usesGpuSurface()) {
        return;
    }
    m_playback->sceneRebuilt(buildScene());
}

void EditorViewModel::clearScene() {
    if (!m_sceneEvaluator && !m_renderScene) {
        return;
    }
    m_sceneEvaluator.reset();
    m_renderScene.reset();
    emit sceneEvaluatorChanged();
}

} // namespace qv
