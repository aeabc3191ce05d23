#pragma once

#include "editor/EditorHooks.h"
#include "editor/EditorPlayback.h"
#include "editor/EditorPresentation.h"
#include "editor/EditorSceneBuilder.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorTimelineState.h"
#include "editor/EditorTypes.h"
#include "editor/SessionMetadataStore.h"
#include "editor/TimelineWaveform.h"
#include "export/SessionAssetComposer.h"
#include "model/ThumbnailResult.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace qv {

class PreferenceStore;
class RenderProgressRelay;

// What a render on a worker thread hands back: the export, or the text of its failure.
struct ExportOutcome {
    std::optional<ShareableExportResult> result;
    QString error;
};

// The one observable model of an open editor window, a facade over its parts: one session's edit and
// look, and the whole-clip actions (render, save to Downloads, share, discard). Views read its
// properties and those of its parts and call their operations; it reaches the application only through
// the hooks it was given.
//
// Parts, owned and fixed for the model's life: `presentation` (the look and its rules, export settings,
// inspector state), `timeline` (the edit and the rules of cuts and zoom regions, the undo history, the
// selections), `playback` (the players, playhead, play state and preview mode) and `waveform` (the
// timeline's audio waveform, computed once after opening). The model joins them: it stores what the
// timeline and the presentation change in the session, reports the look to the application, re-times
// playback after a cut and rebuilds the scene, and keeps the status and error lines.
//
// Operations that edit return whether they changed anything and change nothing when refused. Every
// property notifies only on a real change. Everything runs on the GUI thread; rendering, the copy into
// Downloads and the upload run off it and only their results are written back here.
class EditorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qv::EditorPresentation* presentation READ presentation CONSTANT FINAL)
    Q_PROPERTY(qv::EditorTimelineState* timeline READ timeline CONSTANT FINAL)
    Q_PROPERTY(qv::EditorPlayback* playback READ playback CONSTANT FINAL)
    Q_PROPERTY(qv::TimelineWaveform* waveform READ waveform CONSTANT FINAL)
    Q_PROPERTY(QString clipSourceLabel READ clipSourceLabel CONSTANT FINAL)
    Q_PROPERTY(QString previewTitle READ previewTitle WRITE setPreviewTitle NOTIFY previewTitleChanged FINAL)
    Q_PROPERTY(QString sessionTimestampLabel READ sessionTimestampLabel CONSTANT FINAL)
    Q_PROPERTY(double sourceDurationSeconds READ sourceDurationSeconds CONSTANT FINAL)
    Q_PROPERTY(double frameDurationSeconds READ frameDurationSeconds CONSTANT FINAL)
    Q_PROPERTY(bool isRendering READ isRendering NOTIFY isRenderingChanged FINAL)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY isUploadingChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(double renderProgress READ renderProgress NOTIFY renderProgressChanged FINAL)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool canSplitAtPlayhead READ canSplitAtPlayhead NOTIFY canSplitAtPlayheadChanged FINAL)
    Q_PROPERTY(bool canDeleteSelectedSegment READ canDeleteSelectedSegment NOTIFY
                   canDeleteSelectedSegmentChanged FINAL)
    Q_PROPERTY(bool hasSegmentAfterSelection READ hasSegmentAfterSelection NOTIFY
                   hasSegmentAfterSelectionChanged FINAL)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged FINAL)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged FINAL)
    Q_PROPERTY(bool canRevertAllEdits READ canRevertAllEdits NOTIFY canRevertAllEditsChanged FINAL)
    Q_PROPERTY(QString footerStatusKind READ footerStatusKind NOTIFY footerStatusChanged FINAL)
    Q_PROPERTY(QString footerStatusText READ footerStatusText NOTIFY footerStatusChanged FINAL)
    Q_PROPERTY(double footerStatusValue READ footerStatusValue NOTIFY footerStatusChanged FINAL)
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY footerActionStateChanged FINAL)
    Q_PROPERTY(bool canShare READ canShare NOTIFY footerActionStateChanged FINAL)
    Q_PROPERTY(bool canDiscard READ canDiscard NOTIFY footerActionStateChanged FINAL)
    Q_PROPERTY(bool canSaveLocally READ canSaveLocally NOTIFY footerActionStateChanged FINAL)
    Q_PROPERTY(QString shareTitle READ shareTitle NOTIFY footerActionStateChanged FINAL)

public:
    // The rendered clip handed from the render step to sharing and saving.
    struct PreparedShareVideo {
        std::filesystem::path url;
        std::optional<ThumbnailResult> thumbnail;
        bool shouldDeleteAfterUpload = false;

        // Removes a temporary file; a failure to remove is ignored.
        void cleanUp() const;
    };

    // Opens the editor on the starting values (see makeEditorStartingValues) with the application's
    // hooks. `preferences` (may be null; the application's store) keeps the export settings; `playback`
    // is the playback part (null: one with default options, that is the composed picture only and the
    // sound server's output). Sets playback up, reports the background and the cursor look to the
    // application once, stores the cursor look in the session and, once the event loop runs, starts the
    // waveform (refreshWaveform).
    EditorViewModel(EditorStartingValues values, EditorHooks hooks,
                    std::shared_ptr<PreferenceStore> preferences = nullptr,
                    std::unique_ptr<EditorPlayback> playback = nullptr, QObject* parent = nullptr);
    ~EditorViewModel() override;

    EditorPresentation* presentation() const { return m_presentation; }
    EditorTimelineState* timeline() const { return m_timeline; }
    EditorPlayback* playback() const { return m_playback; }
    TimelineWaveform* waveform() const { return m_waveform; }
    const SessionAssetComposer& composer() const { return m_composer; }
    const std::filesystem::path& sessionDirectory() const { return m_values.sessionDirectory; }
    const std::filesystem::path& videoURL() const { return m_values.videoURL; }
    const EditorHooks& hooks() const { return m_hooks; }
    QString clipSourceLabel() const { return m_values.clipSourceLabel; }
    QString previewTitle() const { return m_previewTitle; }
    void setPreviewTitle(const QString& title);
    // Stores a title the user typed or pasted (line breaks become spaces, cut to 200 characters).
    Q_INVOKABLE void editTitle(const QString& input);
    QString sessionTimestampLabel() const;
    double sourceDurationSeconds() const { return m_values.sourceDurationSeconds; }
    double frameDurationSeconds() const { return m_values.frameDurationSeconds; }
    Size displayVideoSize() const { return m_values.displayVideoSize; }
    const std::optional<QUrl>& shareBaseURL() const { return m_values.shareBaseURL; }
    const ClipTimelineEdit& timelineEdit() const { return m_timeline->timelineEdit(); }
    double currentTimeSeconds() const { return m_playback->currentTimeSeconds(); }

    bool isRendering() const { return m_isRendering; }
    bool isUploading() const { return m_isUploading; }
    // Rendering, uploading, or a share or save under way (a share waiting for sign-in included).
    bool isBusy() const { return m_isRendering || m_isUploading || m_actionRunning; }
    double renderProgress() const { return m_renderProgress; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString statusMessageText() const { return m_statusMessage.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // --- derived values ---
    bool canSplitAtPlayhead() const { return m_derived.canSplitAtPlayhead; }
    bool canDeleteSelectedSegment() const { return m_derived.canDeleteSelectedSegment; }
    bool hasSegmentAfterSelection() const { return m_derived.hasSegmentAfterSelection; }
    bool canUndo() const { return m_derived.canUndo; }
    bool canRedo() const { return m_derived.canRedo; }
    bool canRevertAllEdits() const { return m_derived.canRevertAllEdits; }
    EditorStatusState footerStatus() const { return m_derived.footerStatus; }
    EditorFooterActionState footerActionState() const { return m_derived.footerActionState; }
    QString footerStatusKind() const;
    QString footerStatusText() const { return m_derived.footerStatus.text; }
    double footerStatusValue() const { return m_derived.footerStatus.value; }
    bool isIdle() const { return m_derived.footerActionState.isIdle; }
    bool canShare() const { return m_derived.footerActionState.canShare; }
    bool canDiscard() const { return m_derived.footerActionState.canDiscard; }
    bool canSaveLocally() const { return m_derived.footerActionState.canSaveLocally; }
    QString shareTitle() const { return m_derived.footerActionState.shareTitle; }

    // --- presentation ---
    bool hasScheduledPreviewRefresh() const { return m_hasScheduledPreviewRefresh; }
    // Stores the cursor look in the session ("cursorEdit").
    bool persistCursorConfiguration();
    // The look and the export settings as the composer builds them.
    SessionBuildConfiguration exportConfiguration() const;

    // --- waveform ---
    // Starts computing the waveform of the session's sound off the GUI thread; `waveform` stores it when
    // done.
    void refreshWaveform();

    // --- scene ---
    // The live preview's scene function; null until built (and while the live preview is off).
    std::shared_ptr<const SceneEvaluator> sceneEvaluator() const { return m_sceneEvaluator; }
    const std::optional<RenderScene>& renderScene() const { return m_renderScene; }
    // Rebuilds the scene from the look and the session, only while the live preview is in use.
    void rebuildScene();
    // Builds the scene whatever the preview mode and stores it; returns whether the background changed.
    bool buildScene();
    // Drops the scene (the clip became cut).
    void clearScene();
    const SessionPointerCache& pointerCache() const { return m_pointerCache; }

    // --- whole-clip actions ---
    // Starts a share (render, sign in, upload, remove the session, open the clip's page, close); false
    // when the editor is busy.
    Q_INVOKABLE bool share();
    // Starts a save to Downloads whose failure is shown; false when the editor is busy.
    Q_INVOKABLE bool startSaveToDownloads();
    // The Save to Downloads action: starts the save unless the editor is busy or saving is not offered.
    Q_INVOKABLE bool requestSaveToDownloads();
    // Renders and copies into Downloads; returns the copy. Fails with EditorSaveError when saving is not
    // offered, else with the render's or the copy's error.
    QCoro::Task<std::filesystem::path> saveToDownloads();
    // Renders the clip (or takes it from the render cache).
    QCoro::Task<PreparedShareVideo> prepareShareVideo();
    // Stops playback, lets go of the media and removes the session folder. False, with the failure in
    // the error line and the editor still usable, when the folder cannot be removed; false without a
    // word while a share or save runs.
    Q_INVOKABLE bool discardSession();
    // The clip's page on the web application: base + "/clips/" + the id as one percent-encoded path
    // segment; none unless the result is an http(s) address on the base's own origin.
    static std::optional<QUrl> clipPageAddress(const QUrl& base, const QString& clipId);

    // Called by the playback part after building or dropping the scene and by tests.
    void setErrorMessage(std::optional<QString> message);
    void setStatusMessage(std::optional<QString> message);

signals:
    void previewTitleChanged();
    void isRenderingChanged();
    void isUploadingChanged();
    void isBusyChanged();
    void renderProgressChanged();
    void statusMessageChanged();
    void errorMessageChanged();
    void canSplitAtPlayheadChanged();
    void canDeleteSelectedSegmentChanged();
    void hasSegmentAfterSelectionChanged();
    void canUndoChanged();
    void canRedoChanged();
    void canRevertAllEditsChanged();
    void footerStatusChanged();
    void footerActionStateChanged();
    // A new scene function was built (every build) or the scene was dropped.
    void sceneEvaluatorChanged();
    // A share or save ended (successfully or not); for drivers that wait for the editor to be idle.
    void actionFinished();

private slots:
    void refreshDerived();

private:
    friend class RenderProgressRelay;

    struct Derived {
        bool canSplitAtPlayhead = false;
        bool canDeleteSelectedSegment = false;
        bool hasSegmentAfterSelection = false;
        bool canUndo = false;
        bool canRedo = false;
        bool canRevertAllEdits = false;
        EditorStatusState footerStatus;
        EditorFooterActionState footerActionState;
    };

    void setIsRendering(bool value);
    void setIsUploading(bool value);
    void setActionRunning(bool value);
    void setRenderProgress(double value);
    void applyRenderProgress(double exportFraction);

    // What the editor does after the timeline's edits: stores them, shows the status and re-times
    // playback after a cut, rebuilds the scene after a zoom edit.
    void timelineCutEdited(const QString& status, double time);
    void timelineZoomEdited();
    void persistTimelineEdit();

    // What the editor does after a change of the look: clears the status and error lines, reports the
    // changed fields to the application, stores the cursor look and the camera overlay in the session and
    // queues one preview refresh.
    void presentationEdited(const PreviewConfiguration& previous, const PreviewConfiguration& next);
    void persistWebcamOverlaySettings();
    void schedulePreviewRefresh();

    QCoro::Task<void> runShare();
    QCoro::Task<void> runSave();
    void handleShareFailure(const QString& message);
    void handleSaveFailure(const QString& message);
    void openSharedClip(const QUrl& page);
    bool removeSession(bool reportFailure);
    // Starts the shareable export on a worker thread.
    QFuture<ExportOutcome> startExport(const std::shared_ptr<RenderProgressRelay>& relay) const;

    EditorStartingValues m_values;
    EditorHooks m_hooks;
    SessionAssetComposer m_composer;
    SessionMetadataStore m_metadata;
    SessionPointerCache m_pointerCache;
    EditorPresentation* m_presentation = nullptr;
    EditorTimelineState* m_timeline = nullptr;
    EditorPlayback* m_playback = nullptr;
    TimelineWaveform* m_waveform = nullptr;

    QString m_previewTitle;
    bool m_isRendering = false;
    bool m_isUploading = false;
    bool m_actionRunning = false;
    double m_renderProgress = 0;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_errorMessage;
    bool m_hasScheduledPreviewRefresh = false;
    std::shared_ptr<const SceneEvaluator> m_sceneEvaluator;
    std::optional<RenderScene> m_renderScene;
    std::shared_ptr<RenderProgressRelay> m_progressRelay;
    Derived m_derived;
};

} // namespace qv
