#include "editor_ui/ZoomCenterPinController.h"

#include "editor_ui/ZoomPinGeometry.h"
#include "scene/SceneEvaluator.h"

namespace qv {

ZoomCenterPinController::ZoomCenterPinController(QObject* parent)
    : QObject(parent) {}

void ZoomCenterPinController::setViewModel(EditorViewModel* model) {
    if (m_model == model) {
        return;
    }
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->timeline(), nullptr, this, nullptr);
        disconnect(m_model->playback(), nullptr, this, nullptr);
        disconnect(m_model->presentation(), nullptr, this, nullptr);
    }
    m_model = model;
    if (model) {
        connect(model, &EditorViewModel::sceneEvaluatorChanged, this, &ZoomCenterPinController::refresh);
        connect(model->timeline(), &EditorTimelineState::timelineEditChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->timeline(), &EditorTimelineState::selectedZoomRegionIDChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->playback(), &EditorPlayback::currentTimeSecondsChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->playback(), &EditorPlayback::usesGpuSurfaceChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->presentation(), &EditorPresentation::backgroundPaddingChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->presentation(), &EditorPresentation::backgroundStyleChanged, this,
                &ZoomCenterPinController::refresh);
        connect(model->presentation(), &EditorPresentation::canvasAspectRatioChanged, this,
                &ZoomCenterPinController::refresh);
    }
    refresh();
    emit viewModelChanged();
}

void ZoomCenterPinController::setViewWidth(double width) {
    if (m_viewWidth == width) {
        return;
    }
    m_viewWidth = width;
    emit viewSizeChanged();
    refresh();
}

void ZoomCenterPinController::setViewHeight(double height) {
    if (m_viewHeight == height) {
        return;
    }
    m_viewHeight = height;
    emit viewSizeChanged();
    refresh();
}

void ZoomCenterPinController::setPinVisibleInset(double inset) {
    if (m_inset == inset) {
        return;
    }
    m_inset = inset;
    refresh();
}

void ZoomCenterPinController::refresh() {
    const bool wasActive = active();
    const Point oldPin = m_pin;
    m_region.reset();
    m_content.reset();
    if (m_model) {
        m_region = m_model->timeline()->manualZoomRegionAtPlayhead();
        const Size view{m_viewWidth, m_viewHeight};
        const auto evaluator = m_model->sceneEvaluator();
        if (evaluator && m_model->playback()->usesGpuSurface()) {
            // The GPU preview draws the scene's frame: its screen rectangle in its render size.
            const SceneStaticState& drawn = evaluator->staticState;
            m_content = zoomPinContentRect(drawn.renderSize, drawn.screen.rect, view);
        } else {
            // The composed preview keeps the recording's own shape, inset by the background padding.
            const Size video = m_model->displayVideoSize();
            const Rect unit = m_model->presentation()->screenContentRect();
            m_content = zoomPinContentRect(video,
                                           Rect(unit.minX() * video.width, unit.minY() * video.height,
                                                unit.width() * video.width, unit.height() * video.height),
                                           view);
        }
    }
    if (active()) {
        m_pin = zoomPinPosition(*m_content, m_region->manualTarget, m_inset);
    }
    if (wasActive != active() || oldPin.x != m_pin.x || oldPin.y != m_pin.y) {
        emit pinChanged();
    }
}

void ZoomCenterPinController::dragTo(double x, double y, bool firstStep) {
    if (!m_model || !active()) {
        return;
    }
    if (firstStep) {
        m_undoPending = true;
    }
    const Point target = zoomTargetForDrag(*m_content, Point{x, y});
    const auto step = m_model->timeline()->setZoomTarget(target, m_region->id, m_undoPending);
    if (step.recordedUndo) {
        m_undoPending = false;
    }
}

} // namespace qv
