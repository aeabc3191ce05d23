#include "recorder_ui/RegionOverlayWindow.h"

#include "recorder_ui/OverlayPainting.h"
#include "recorder_ui/OverlayPlatform.h"
#include "x11/OverlaySupport.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace qv {

RegionOverlayView::RegionOverlayView(QScreen* screen, const Rect& region, bool composited)
    : m_region(region.standardized())
    , m_composited(composited) {
    if (composited) {
        QSurfaceFormat f = format();
        f.setAlphaBufferSize(8);
        setFormat(f);
    }
    setScreen(screen);
    // Managed and kept above normal windows, so the recorder window, floated after it, stays above it.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
             Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("Quorvane region overlay"));
    setGeometry(screen->geometry());
}

std::vector<Rect> RegionOverlayView::outlineStrips(const Rect& r) {
    if (!(r.width() > 0 && r.height() > 0)) {
        return {};
    }
    return {Rect(r.minX() - 1, r.minY() - 1, r.width() + 2, 1),
            Rect(r.minX() - 1, r.maxY(), r.width() + 2, 1), Rect(r.minX() - 1, r.minY(), 1, r.height()),
            Rect(r.maxX(), r.minY(), 1, r.height())};
}

void RegionOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    if (!(m_region.width() > 0 && m_region.height() > 0)) {
        return;
    }
    const QRectF region(m_region.minX(), m_region.minY(), m_region.width(), m_region.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_composited) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(0, 0, width(), height()));
        path.addRect(region);
        painter.fillPath(path, overlay::black(0.3));
        // 1 pixel just outside the region.
        painter.setPen(QPen(overlay::white(0.4), 1));
        painter.drawRect(region.adjusted(-0.5, -0.5, 0.5, 0.5));
    } else {
        // Without a compositor the shaped strips are all that shows: an opaque light grey, which reads
        // as the translucent white outline does over most content.
        for (const Rect& s : outlineStrips(m_region)) {
            painter.fillRect(QRectF(s.minX(), s.minY(), s.width(), s.height()), QColor(190, 190, 190));
        }
    }
}

RegionOverlayWindow::RegionOverlayWindow(QScreen* screen, const Rect& region)
    : m_window(std::make_unique<RegionOverlayView>(screen, region, overlay::compositingAvailable())) {
    m_window->create();
    if (xcb_connection_t* c = overlay::connection()) {
        const xcb_window_t w = overlay::nativeWindow(m_window.get());
        setInputShapeEmpty(c, w);
        if (!m_window->composited()) {
            setBoundingShape(c, w, RegionOverlayView::outlineStrips(m_window->region()));
        }
        // The window manager frames the overlay once it is shown; the frame, as large as the screen in the
        // composited form, must let the clicks through as well.
        m_reparented = overlay::subscribe([c, w](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
                reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window == w) {
                setInputShapeEmptyWithFrames(c, w);
            }
            return false;
        });
    }
    m_window->show();
    m_window->raise();
}

RegionOverlayWindow::~RegionOverlayWindow() {
    if (m_reparented != 0) {
        overlay::unsubscribe(m_reparented);
    }
}

void RegionOverlayWindow::dismiss() {
    m_window->hide();
}

} // namespace qv
