#include "editor/PreviewViewModel.h"

#include "editor/PreviewTitleText.h"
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

PreviewViewModel::PreviewViewModel(PreviewStartingValues values, PreviewHooks hooks,
                                   std::shared_ptr<PreferenceStore> preferences,
                                   std::unique_ptr<PreviewPlayback> playback, QObject* parent)
    : QObject(parent)
    , m_values(std::move(values))
    , m_hooks(std::move(hooks))
    , m_composer(m_values.sessionDirectory)
    , m_metadata(m_values.sessionDirectory)
    , m_pointerCache(m_values.sessionDirectory)
    , m_previewTitle(m_values.previewTitle)
    , m_progressRelay(std::make_shared<RenderProgressRelay>(this)) {
    m_presentation = new PreviewPresentation(m_values, std::move(preferences), this);
    connect(m_presentation, &PreviewPresentation::configurationEdited, this,
            &PreviewViewModel::presentationEdited);
    m_playback = playback ? playback.release() : new PreviewPlayback();
    m_playback->setParent(this);
    PreviewTimelineState::Context timeline;
    timeline.sourceDurationSeconds = m_values.sourceDurationSeconds;
    timeline.frameDurationSeconds = m_values.frameDurationSeconds;
    timeline.playback = m_playback;
    timeline.detectZoomRegions = [this] { return m_composer.detectAutoZoomRanges(); };
    m_timeline = new PreviewTimelineState(m_values.timelineEdit, m_values.selectedTimelineSegmentIndex,
                                          std::move(timeline), this);
    connect(m_timeline, &PreviewTimelineState::cutEdited, this, &PreviewViewModel::timelineCutEdited);
    connect(m_timeline, &PreviewTimelineState::zoomEdited, this, &PreviewViewModel::timelineZoomEdited);
    connect(m_timeline, &PreviewTimelineState::editRefused, this,
            [this](const QString& message) { setErrorMessage(message); });
    m_playback->attach(this);
    m_waveform = new TimelineWaveform(this);

    for (QObject* part : {static_cast<QObject*>(m_presentation), static_cast<QObject*>(m_timeline),
                          static_cast<QObject*>(m_playback)}) {
        connectAllNotifySignals(part, this, "refreshDerived()");
    }
    for (auto signal : {&PreviewViewModel::isRenderingChanged, &PreviewViewModel::isUploadingChanged,
                        &PreviewViewModel::isBusyChanged, &PreviewViewModel::renderProgressChanged,
                        &PreviewViewModel::statusMessageChanged, &PreviewViewModel::errorMessageChanged}) {
        connect(this, signal, this, &PreviewViewModel::refreshDerived);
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
    QMetaObject::invokeMethod(this, &PreviewViewModel::refreshWaveform, Qt::QueuedConnection);
}

PreviewViewModel::~PreviewViewModel() {
    m_progressRelay->detach();
    // The players stop (and their threads end) while the composer and the scene they read still exist.
    delete m_playback;
    m_playback = nullptr;
}

void PreviewViewModel::refreshWaveform() {
    m_waveform->refresh(m_values.sessionDirectory);
}

void PreviewViewModel::setPreviewTitle(const QString& title) {
    if (m_previewTitle == title) {
        return;
    }
    m_previewTitle = title;
    emit previewTitleChanged();
}

void PreviewViewModel::editTitle(const QString& input) {
    setPreviewTitle(previewTitleFromInput(input));
}

QString PreviewViewModel::sessionTimestampLabel() const {
    return QLocale(QStringLiteral("en_US_POSIX"))
        .toString(m_values.sessionStartedAt.toLocalTime(), QStringLiteral("'Posted today, 'HH:mm"));
}

// --- observed state ---

void PreviewViewModel::setIsRendering(bool value) {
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

void PreviewViewModel::setIsUploading(bool value) {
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

void PreviewViewModel::setActionRunning(bool value) {
    if (m_actionRunning == value) {
        return;
    }
    const bool wasBusy = isBusy();
    m_actionRunning = value;
    if (wasBusy != isBusy()) {
        emit isBusyChanged();
    }
}

void PreviewViewModel::setRenderProgress(double value) {
    if (m_renderProgress == value) { // a NaN never equals, so it always counts as a change
        return;
    }
    m_renderProgress = value;
    emit renderProgressChanged();
}

void PreviewViewModel::setStatusMessage(std::optional<QString> message) {
    if (m_statusMessage == message) {
        return;
    }
    m_statusMessage = std::move(message);
    emit statusMessageChanged();
}

void PreviewViewModel::setErrorMessage(std::optional<QString> message) {
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// --- derived values ---

QString PreviewViewModel::footerStatusKind() const {
    switch (m_derived.footerStatus.kind) {
    case PreviewStatusState::Kind::idle:
        return QStringLiteral("idle");
    case PreviewStatusState::Kind::message:
        return QStringLiteral("message");
    case PreviewStatusState::Kind::progress:
        return QStringLiteral("progress");
    case PreviewStatusState::Kind::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

void PreviewViewModel::refreshDerived() {
    const bool busy = isBusy();
    Derived d;
    d.canSplitAtPlayhead = !busy && m_timeline->canSplitAtPlayhead();
    d.canDeleteSelectedSegment = !busy && m_timeline->canDeleteSelectedSegment();
    d.hasSegmentAfterSelection = !busy && m_timeline->hasSegmentAfterSelection();
    d.canUndo = !busy && !m_timeline->undoStack().empty();
    d.canRedo = !busy && !m_timeline->redoStack().empty();
    d.canRevertAllEdits = !busy && !timelineEdit().isIdentity(m_values.sourceDurationSeconds);

    if (m_errorMessage && !m_errorMessage->isEmpty()) {
        d.footerStatus = PreviewStatusState::error(*m_errorMessage);
    } else if (!busy) {
        d.footerStatus = m_statusMessage && !m_statusMessage->isEmpty()
                             ? PreviewStatusState::message(*m_statusMessage)
                             : PreviewStatusState::idle();
    } else {
        const QString text = m_statusMessage ? *m_statusMessage
                             : m_isUploading ? QStringLiteral("Uploading recording…")
                                             : QStringLiteral("Rendering video…");
        d.footerStatus = PreviewStatusState::progress(text, m_renderProgress);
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

void PreviewViewModel::persistTimelineEdit() {
    m_metadata.persistTimelineEdit(timelineEdit(), m_values.sourceDurationSeconds);
}

void PreviewViewModel::timelineCutEdited(const QString& status, double time) {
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

void PreviewViewModel::timelineZoomEdited() {
    persistTimelineEdit();
    const bool backgroundChanged = buildScene();
    if (m_playback->usesGpuPreview()) {
        m_playback->sceneRebuilt(backgroundChanged);
    }
}

// --- scene ---

bool PreviewViewModel::buildScene() {
    PreviewSceneInputs inputs;
    inputs.sessionDirectory = m_values.sessionDirectory;
    inputs.displayVideoSize = m_values.displayVideoSize;
    inputs.sourceDurationSeconds = m_values.sourceDurationSeconds;
    inputs.frameDurationSeconds = m_values.frameDurationSeconds;
    inputs.configuration = m_presentation->configuration();
    inputs.selectedCustomBackgroundItem = m_presentation->selectedCustomBackgroundItem();
    inputs.timelineEdit = timelineEdit();
    BuiltPreviewScene built = buildPreviewScene(inputs, m_pointerCache);
    const bool backgroundChanged = !m_previewScene || !(m_previewScene->background == built.scene.background);
    m_sceneEvaluator = std::move(built.evaluator);
    m_previewScene = built.scene;
    emit sceneEvaluatorChanged();
    return backgroundChanged;
}

void PreviewViewModel::rebuildScene() {
    if (!m_playback->usesGpuPreview()) {
        return;
    }
    m_playback->sceneRebuilt(buildScene());
}

void PreviewViewModel::clearScene() {
    if (!m_sceneEvaluator && !m_previewScene) {
        return;
    }
    m_sceneEvaluator.reset();
    m_previewScene.reset();
    emit sceneEvaluatorChanged();
}

} // namespace qv
