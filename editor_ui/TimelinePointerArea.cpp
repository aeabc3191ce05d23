#include "editor_ui/TimelinePointerArea.h"

#include <QCursor>
#include <QMouseEvent>

namespace qv {

TimelinePointerArea::TimelinePointerArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setCursor(Qt::ArrowCursor);
}

void TimelinePointerArea::setResizeCursor(bool resize) {
    if (resize == m_resizeCursor) {
        return;
    }
    m_resizeCursor = resize;
    setCursor(resize ? Qt::SizeHorCursor : Qt::ArrowCursor);
    emit resizeCursorChanged();
}

void TimelinePointerArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = true;
    }
    const QPointF p = event->position();
    emit pressed(p.x(), p.y(), static_cast<int>(event->button()), static_cast<int>(event->modifiers()),
                 static_cast<double>(event->timestamp()));
    event->accept();
}

void TimelinePointerArea::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (m_leftHeld) {
        emit dragged(p.x(), p.y());
    }
    event->accept();
}

void TimelinePointerArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = false;
    }
    const QPointF p = event->position();
    emit released(p.x(), p.y(), static_cast<int>(event->button()));
    event->accept();
}

// The second press of a double click has already come as a press; the controller counts clicks itself,
// so the double-click event that follows it is taken and ignored.
void TimelinePointerArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TimelinePointerArea::hoverMoveEvent(QHoverEvent* event) {
    const QPointF p = event->position();
    emit hovered(p.x(), p.y());
}

void TimelinePointerArea::hoverLeaveEvent(QHoverEvent*) {
    emit exited();
}

void TimelinePointerArea::mouseUngrabEvent() {
    m_leftHeld = false;
}

} // namespace qv
