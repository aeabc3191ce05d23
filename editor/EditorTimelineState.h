#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/Uuid.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

class EditorPlayback;

// The clip's edit as the editor holds it, and the rules that change it: the current ClipTimelineEdit,
// cuts (split, delete, speed), zoom regions (add, move, resize, level, mode, target, detection from the
// clicks), the one undo history of whole edits shared by both (newest last), and the selections on the
// timeline.
//
// Every edit returns whether it changed anything and changes nothing when refused. An edit that is made
// is reported once the new edit is in place: `cutEdited` (the editor stores it and re-times playback) or
// `zoomEdited` (the editor stores it and rebuilds the scene); a refused cut is reported through
// `editRefused` with the text to show. Times are edited seconds unless said otherwise. Every property
// notifies only on a real change. GUI thread only.
class EditorTimelineState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY timelineEditChanged FINAL)
    Q_PROPERTY(int zoomRegionCount READ zoomRegionCount NOTIFY timelineEditChanged FINAL)
    Q_PROPERTY(double editedDurationSeconds READ editedDurationSeconds NOTIFY timelineEditChanged FINAL)
    Q_PROPERTY(int undoDepth READ undoDepth NOTIFY undoStackChanged FINAL)
    Q_PROPERTY(int redoDepth READ redoDepth NOTIFY redoStackChanged FINAL)
    Q_PROPERTY(int selectedTimelineSegmentIndex READ selectedTimelineSegmentIndexOrNone NOTIFY
                   selectedTimelineSegmentIndexChanged FINAL)
    Q_PROPERTY(
        QString selectedZoomRegionID READ selectedZoomRegionIDText NOTIFY selectedZoomRegionIDChanged FINAL)
    Q_PROPERTY(QString zoomReplacementQuestion READ zoomReplacementQuestion NOTIFY
                   zoomReplacementQuestionChanged FINAL)

public:
    // What one step of a zoom drag did: whether the region changed, and whether this step recorded the
    // drag's undo step (a drag asks for it until one step records it).
    struct ZoomDragStep {
        bool changed = false;
        bool recordedUndo = false;
    };

    // What the rules read from the editor around them: the recording's length and frame duration, the
    // playhead (the playback part), and the automatic zoom regions of the session's clicks.
    struct Context {
        double sourceDurationSeconds = 0;
        double frameDurationSeconds = 1.0 / 30;
        EditorPlayback* playback = nullptr;
        std::function<std::vector<ZoomRange>()> detectZoomRegions;
    };

    EditorTimelineState(ClipTimelineEdit edit, std::optional<int> selectedSegment, Context context,
                        QObject* parent = nullptr);

    const ClipTimelineEdit& timelineEdit() const { return m_edit; }
    const std::vector<ClipTimelineEdit>& undoStack() const { return m_undo; }
    const std::vector<ClipTimelineEdit>& redoStack() const { return m_redo; }
    // Store a value as it is, past the rules and unreported (nothing is saved or re-timed): for tests and
    // benchmarks that start from a given state.
    void setTimelineEdit(const ClipTimelineEdit& edit);
    void setUndoStack(std::vector<ClipTimelineEdit> stack);
    void setRedoStack(std::vector<ClipTimelineEdit> stack);

    std::optional<int> selectedTimelineSegmentIndex() const { return m_selectedSegment; }
    void setSelectedTimelineSegmentIndex(std::optional<int> index);
    std::optional<Uuid> selectedZoomRegionID() const { return m_selectedZoom; }
    void setSelectedZoomRegionID(std::optional<Uuid> id);

    int segmentCount() const { return static_cast<int>(m_edit.keptRanges.size()); }
    int zoomRegionCount() const { return static_cast<int>(m_edit.zoomRanges.size()); }
    double editedDurationSeconds() const { return m_edit.editedDuration(); }
    int undoDepth() const { return static_cast<int>(m_undo.size()); }
    int redoDepth() const { return static_cast<int>(m_redo.size()); }
    int selectedTimelineSegmentIndexOrNone() const { return m_selectedSegment.value_or(-1); }
    QString selectedZoomRegionIDText() const;

    // --- derived values ---
    std::optional<ClipTimelineSegment> selectedTimelineSegment() const;
    std::optional<int> selectedSegmentPosition() const;
    // The playhead snapped to the split step max(1/30 s, frame duration), halves away from zero, not
    // below 0.
    double snappedPlayhead() const;
    bool canSplitAtPlayhead() const;
    bool canDeleteSelectedSegment() const;
    bool hasSegmentAfterSelection() const;

    // --- cuts, undo and redo ---
    Q_INVOKABLE bool splitAtPlayhead();
    Q_INVOKABLE bool deleteSelectedSegment(int segmentIndex);
    // Seeks to the start of segment `position` (in the segment list) and selects it.
    Q_INVOKABLE bool selectSegment(int position);
    Q_INVOKABLE bool selectNextSegment();
    Q_INVOKABLE bool undo();
    Q_INVOKABLE bool redo();
    Q_INVOKABLE bool revertAllEdits();
    // Keeps the playback rate of segment `segmentIndex` at `rate` (clamped to [0.2, 5]).
    bool setSegmentPlaybackRate(int segmentIndex, double rate);

    // --- zoom regions ---
    // Removes the region under `editedTime`, or adds one there.
    bool addZoom(double editedTime);
    // The region holding `sourceTime` (source seconds).
    std::optional<ZoomRange> zoomRegion(double sourceTime) const;
    // A new automatic 2× region reaching 1 s on each side of `sourceTime` (source seconds) as far as its
    // neighbours and the recording allow, selected; refused below 0.2 s.
    bool makeZoomRegion(double sourceTime);
    bool deleteZoomRegion(const Uuid& id);
    bool removeAllZoomRegions();
    bool setZoomLevel(double level, const Uuid& id);
    bool setZoomRegionMode(ZoomMode mode, const Uuid& id);
    ZoomDragStep setZoomTarget(Point target, const Uuid& id, bool pushUndo);
    ZoomDragStep moveZoomRegion(const Uuid& id, bool pushUndo, double editedDelta);
    ZoomDragStep resizeZoomRegion(const Uuid& id, std::optional<double> start, std::optional<double> end,
                                  bool pushUndo);
    // Replaces every region with those detected from the session's clicks.
    bool regenerateAutoZoomRegions();
    // The manual region under the playhead, else the selected region when it is manual.
    std::optional<ZoomRange> manualZoomRegionAtPlayhead() const;

    // "Detect from clicks": without regions the detected ones are added at once; otherwise nothing
    // changes yet and the question whether to replace them is asked (zoomReplacementAsked). Returns
    // whether the regions were replaced.
    Q_INVOKABLE bool detectZoomRegions();
    // The question asked ("Replace 3 zoom regions?"); empty while none is asked.
    QString zoomReplacementQuestion() const { return m_zoomReplacementQuestion; }
    // The answer to the question: replace the regions (false when none was asked), or keep them.
    Q_INVOKABLE bool confirmZoomReplacement();
    Q_INVOKABLE void cancelZoomReplacement();
    // "Replace 1 zoom region?", "Replace 3 zoom regions?".
    static QString replaceZoomRegionsQuestion(int count);

signals:
    void timelineEditChanged();
    void undoStackChanged();
    void redoStackChanged();
    void selectedTimelineSegmentIndexChanged();
    void selectedZoomRegionIDChanged();
    void zoomReplacementQuestionChanged();
    // "Detect from clicks" asks before replacing the regions (the question is set).
    void zoomReplacementAsked();
    // A cut edit was made (also an undo or redo): `status` to show, the playback time to go on from.
    void cutEdited(const QString& status, double time);
    // A zoom region edit was made.
    void zoomEdited();
    // A cut edit was refused; `message` says why.
    void editRefused(const QString& message);

private:
    double playhead() const;
    std::optional<double> mappedSourceTime(double editedTime) const;
    void setZoomReplacementQuestion(const QString& question);
    void pushUndo();
    // Undo (from the undo stack onto the redo stack) or redo (the other way round).
    bool restore(bool fromUndo, const QString& status);
    // The closing steps of a cut edit and of a zoom edit.
    void commitCut(const ClipTimelineEdit& edit, const QString& status, double time);
    void commitZoom(ClipTimelineEdit edit);

    Context m_context;
    ClipTimelineEdit m_edit;
    std::vector<ClipTimelineEdit> m_undo;
    std::vector<ClipTimelineEdit> m_redo;
    std::optional<int> m_selectedSegment;
    std::optional<Uuid> m_selectedZoom;
    QString m_zoomReplacementQuestion;
};

} // namespace qv
