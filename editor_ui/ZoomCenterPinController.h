#pragma once

#include "editor/EditorViewModel.h"
#include "model/Geometry.h"
#include "model/Uuid.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qv {

// The zoom pin's model for the overlay over the preview: whether there is a manual zoom region to pin
// (the one under the playhead, else the selected one), where its pin goes in a view of `viewWidth` ×
// `viewHeight`, and the drag that moves its target. The screen content is taken from the frame state
// the preview actually draws (the scene's screen rectangle in its render size, fitted to the view); in
// the composed preview, from the recording's own shape with the background padding.
class ZoomCenterPinController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::EditorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(double pinVisibleInset READ pinVisibleInset WRITE setPinVisibleInset NOTIFY pinChanged FINAL)
    Q_PROPERTY(bool active READ active NOTIFY pinChanged FINAL)
    Q_PROPERTY(double pinX READ pinX NOTIFY pinChanged FINAL)
    Q_PROPERTY(double pinY READ pinY NOTIFY pinChanged FINAL)

public:
    explicit ZoomCenterPinController(QObject* parent = nullptr);

    EditorViewModel* viewModel() const { return m_model; }
    void setViewModel(EditorViewModel* model);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    double viewHeight() const { return m_viewHeight; }
    void setViewHeight(double height);
    double pinVisibleInset() const { return m_inset; }
    void setPinVisibleInset(double inset);

    bool active() const { return m_region.has_value() && m_content.has_value(); }
    double pinX() const { return m_pin.x; }
    double pinY() const { return m_pin.y; }
    // The screen content in view coordinates; none while there is nothing to pin.
    std::optional<Rect> contentRect() const { return m_content; }

    // One step of a drag at (x, y) in view coordinates; `firstStep` for the first change of a drag (which
    // records the drag's one undo step). Uses the region and content of the last refresh.
    Q_INVOKABLE void dragTo(double x, double y, bool firstStep);

signals:
    void viewModelChanged();
    void viewSizeChanged();
    void pinChanged();

private:
    void refresh();

    QPointer<EditorViewModel> m_model;
    double m_viewWidth = 0;
    double m_viewHeight = 0;
    double m_inset = 13;
    std::optional<ZoomRange> m_region;
    std::optional<Rect> m_content;
    Point m_pin;
    // A drag asks for its undo step until one step has recorded it.
    bool m_undoPending = false;
};

} // namespace qv
