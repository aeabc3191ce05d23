#include "editor/PreviewTimelineState.h"

namespace qv {

PreviewTimelineState::PreviewTimelineState(ClipTimelineEdit edit, std::optional<int> selectedSegment,
                                           QObject* parent)
    : QObject(parent)
    , m_edit(std::move(edit))
    , m_selectedSegment(selectedSegment) {}

void PreviewTimelineState::setTimelineEdit(const ClipTimelineEdit& edit) {
    if (m_edit == edit) {
        return;
    }
    m_edit = edit;
    emit timelineEditChanged();
}

void PreviewTimelineState::setUndoStack(std::vector<ClipTimelineEdit> stack) {
    if (m_undo == stack) {
        return;
    }
    m_undo = std::move(stack);
    emit undoStackChanged();
}

void PreviewTimelineState::setRedoStack(std::vector<ClipTimelineEdit> stack) {
    if (m_redo == stack) {
        return;
    }
    m_redo = std::move(stack);
    emit redoStackChanged();
}

void PreviewTimelineState::setSelectedTimelineSegmentIndex(std::optional<int> index) {
    if (m_selectedSegment == index) {
        return;
    }
    m_selectedSegment = index;
    emit selectedTimelineSegmentIndexChanged();
}

void PreviewTimelineState::setSelectedZoomRegionID(std::optional<Uuid> id) {
    if (m_selectedZoom == id) {
        return;
    }
    m_selectedZoom = id;
    emit selectedZoomRegionIDChanged();
}

QString PreviewTimelineState::selectedZoomRegionIDText() const {
    return m_selectedZoom ? QString::fromStdString(m_selectedZoom->toString()) : QString();
}

} // namespace qv
