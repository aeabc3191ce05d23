#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qv {

// A pointer area of the timeline that reports what its controller needs and QML's MouseArea does not
// give: the event's own timestamp (clicks are counted from it, not from when the event happened to be
// handled) and every press of the left and right buttons with its modifiers. Hover moves are reported
// too; the cursor shows the left-right resize arrows while `resizeCursor` is set. GUI thread only.
class TimelinePointerArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool resizeCursor READ resizeCursor WRITE setResizeCursor NOTIFY resizeCursorChanged FINAL)

public:
    explicit TimelinePointerArea(QQuickItem* parent = nullptr);

    bool resizeCursor() const { return m_resizeCursor; }
    void setResizeCursor(bool resize);

signals:
    // `button`: Qt::MouseButton; `modifiers`: Qt::KeyboardModifiers; `timestamp`: the event's time in ms.
    void pressed(double x, double y, int button, int modifiers, double timestamp);
    // A move with the left button held.
    void dragged(double x, double y);
    void released(double x, double y, int button);
    // A move with no button held.
    void hovered(double x, double y);
    void exited();
    void resizeCursorChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mouseUngrabEvent() override;

private:
    bool m_resizeCursor = false;
    bool m_leftHeld = false;
};

} // namespace qv
