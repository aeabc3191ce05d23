#include "editor/PreviewViewModel.h"

#include "editor/RenderProgressRelay.h"

#include <QLocale>
#include <QMetaMethod>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Connects every change signal of `source`'s properties to `slot` of `receiver`.
void connectAllNotifySignals(QObject* source, QObject* receiver, const char* slot) {
    const QMetaObject* meta = source->metaObject();
    const int slotIndex =
        receiver->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    const QMetaMethod target = receiver->metaObject()->method(slotIndex);
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0) {
            QObject::connect(source, method, receiver, target);
        }
    }
}

} // namespace

PreviewViewModel::PreviewViewModel(PreviewStartingValues values, PreviewHooks hooks, QSettings* preferences,
                                   std::unique_ptr<PreviewPlayback> playback, QObject* parent)
    : QObject(parent)
    , m_values(std::move(values))
    , m_hooks(std::move(hooks))
    , m_composer(m_values.sessionDirectory)
    , m_metadata(m_values.sessionDirectory)
    , m_pointerCache(m_values.sessionDirectory)
    , m_previewTitle(m_values.previewTitle)
    , m_progressRelay(std::make_shared<RenderProgressRelay>(this)) {
    m_presentation = new PreviewPresentation(m_values.configuration, m_values.customBackgroundThumbnail,
                                             m_values.hasCameraControls, m_values.exportQuality,
                                             m_values.exportFrameRate, preferences, this);
    m_timeline = new PreviewTimelineState(m_values.timelineEdit, m_values.selectedTimelineSegmentIndex, this);
    m_playback = playback ? playback.release() : new PreviewPlayback();
    m_playback->setParent(this);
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

std::optional<ClipTimelineSegment> PreviewViewModel::selectedTimelineSegment() const {
    const auto index = m_timeline->selectedTimelineSegmentIndex();
    if (!index) {
        return std::nullopt;
    }
    for (const ClipTimelineSegment& segment : timelineEdit().segments()) {
        if (segment.index == *index) {
            return segment;
        }
    }
    return std::nullopt;
}

std::optional<int> PreviewViewModel::selectedSegmentPosition() const {
    const auto index = m_timeline->selectedTimelineSegmentIndex();
    if (!index) {
        return std::nullopt;
    }
    const auto segments = timelineEdit().segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].index == *index) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

double PreviewViewModel::snappedPlayhead() const {
    const double step = std::max(1.0 / 30, m_values.frameDurationSeconds);
    const double snapped = std::round(currentTimeSeconds() / step) * step; // std::round: halves away from 0
    return snapped > 0 ? snapped : 0.0;
}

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
    const ClipTimelineEdit& edit = timelineEdit();
    const double source = m_values.sourceDurationSeconds;
    const double frame = m_values.frameDurationSeconds;
    Derived d;
    d.canSplitAtPlayhead = !busy && edit.splittingRange(snappedPlayhead(), source, frame).has_value();
    const auto selected = m_timeline->selectedTimelineSegmentIndex();
    d.canDeleteSelectedSegment =
        !busy && selected && edit.removingSegment(*selected, source, frame).has_value();
    const auto position = selectedSegmentPosition();
    d.hasSegmentAfterSelection =
        !busy && position && *position < static_cast<int>(edit.keptRanges.size()) - 1;
    d.canUndo = !busy && !m_timeline->undoStack().empty();
    d.canRedo = !busy && !m_timeline->redoStack().empty();
    d.canRevertAllEdits = !busy && !edit.isIdentity(source);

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
    if (!m_playback->usesMetalPreview()) {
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
