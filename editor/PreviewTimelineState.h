#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Uuid.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace qv {

// The clip's edit as the editor holds it: the current ClipTimelineEdit, the one undo history of whole
// edits shared by cuts and zoom regions (newest last), and the selections on the timeline. A store with
// change notification; the editing rules live in PreviewViewModel. Every signal fires only on a real
// change. GUI thread only.
class PreviewTimelineState : public QObject {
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

public:
    PreviewTimelineState(ClipTimelineEdit edit, std::optional<int> selectedSegment,
                         QObject* parent = nullptr);

    const ClipTimelineEdit& timelineEdit() const { return m_edit; }
    void setTimelineEdit(const ClipTimelineEdit& edit);

    const std::vector<ClipTimelineEdit>& undoStack() const { return m_undo; }
    const std::vector<ClipTimelineEdit>& redoStack() const { return m_redo; }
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

signals:
    void timelineEditChanged();
    void undoStackChanged();
    void redoStackChanged();
    void selectedTimelineSegmentIndexChanged();
    void selectedZoomRegionIDChanged();

private:
    ClipTimelineEdit m_edit;
    std::vector<ClipTimelineEdit> m_undo;
    std::vector<ClipTimelineEdit> m_redo;
    std::optional<int> m_selectedSegment;
    std::optional<Uuid> m_selectedZoom;
};

} // namespace qv
