#pragma once

#include "model/Geometry.h"
#include "recorder_ui/RegionSelection.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRasterWindow>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace qv {

class PreferenceStore;

// The region selector: a borderless window over one screen that dims it and lets the user draw, move and
// resize a rectangle, then confirm it with its Record button or Return/Enter, or give up with Escape.
//
// With a compositing manager the window is translucent over the live screen. Without one it shows a
// picture of the screen taken just before it opens, dimmed, with the selection clear.
//
// The completion runs once, on the GUI thread, after the window has left the screen: with the region in
// pixels from the screen's top-left corner on submit (which also stores it under
// "RegionSelector.lastRegion"), or with none on cancel. The window shows itself when built; the caller
// keeps it alive until the completion has run and may delete it there (deleteLater).
class RegionSelectorWindow : public QRasterWindow {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<Rect>)>;

    RegionSelectorWindow(QScreen* screen, std::shared_ptr<PreferenceStore> store, Completion completion);
    ~RegionSelectorWindow() override;

    static inline const QString lastRegionKey = QStringLiteral("RegionSelector.lastRegion");

    // Whether this selector draws over a frozen picture (no compositing manager when it opened).
    bool usesFrozenPicture() const { return !m_picture.isNull(); }
    const RegionSelection& selection() const { return m_selection; }
    // Milliseconds from the start of construction to the end of the first painted frame; none until then.
    std::optional<double> firstFrameMilliseconds() const { return m_firstFrameMs; }

signals:
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Point toView(QPointF p) const;
    QRectF toWidget(const Rect& viewRect) const;
    void apply(const RegionSelection::Outcome& outcome);
    void updateCursor(QPointF p);
    void finish(std::optional<Rect> region);
    void drawSizeLabel(class QPainter& painter, const Rect& s, std::optional<Rect> avoiding);
    void drawHandles(class QPainter& painter, const Rect& s);
    void drawRecordButton(class QPainter& painter, const Rect& s);

    QElapsedTimer m_sinceCreation;
    std::optional<double> m_firstFrameMs;
    std::shared_ptr<PreferenceStore> m_store;
    Completion m_completion;
    QImage m_picture; // the frozen screen when no compositing manager runs
    RegionSelection m_selection;
    bool m_pressed = false;
    bool m_grabbed = false;
};

} // namespace qv
