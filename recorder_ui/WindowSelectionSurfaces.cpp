#include "recorder_ui/WindowSelectionSurfaces.h"

#include "recorder_ui/OverlayPainting.h"
#include "recorder_ui/OverlayPlatform.h"
#include "x11/OverlaySupport.h"

#include <QBitmap>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace qv {

namespace {

QEasingCurve curveFor(WindowSelectionAnimation a) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    if (a == WindowSelectionAnimation::follow) {
        curve.addCubicBezierSegment(QPointF(0.25, 0.7), QPointF(0.25, 1.0), QPointF(1, 1));
    } else {
        curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.2, 1.0), QPointF(1, 1));
    }
    return curve;
}

QRectF toQ(const Rect& r) {
    return QRectF(r.minX(), r.minY(), r.width(), r.height());
}

void makeOverrideRedirectOverlay(QRasterWindow* w, bool translucent) {
    if (translucent) {
        QSurfaceFormat f = w->format();
        f.setAlphaBufferSize(8);
        w->setFormat(f);
    }
    w->setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                Qt::WindowDoesNotAcceptFocus);
}

} // namespace

WindowSelectionOverlayView::WindowSelectionOverlayView(QScreen* screen)
    : m_screenFrame(screen->geometry()) {
    makeOverrideRedirectOverlay(this, true);
    setScreen(screen);
    setTitle(QStringLiteral("Quorvane window chooser"));
    setGeometry(m_screenFrame);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        QRasterWindow::update();
        if (m_clock.nsecsElapsed() / 1e9 >= m_duration) {
            m_frames.stop();
        }
    });
}

WindowSelectionOverlayView::Shown WindowSelectionOverlayView::presented() const {
    if (m_duration <= 0 || !m_clock.isValid()) {
        return m_to;
    }
    const double t = std::min(1.0, m_clock.nsecsElapsed() / 1e9 / m_duration);
    const double k = curveFor(m_animation).valueForProgress(t);
    auto mix = [k](double a, double b) { return a + (b - a) * k; };
    Shown s;
    s.opacity = mix(m_from.opacity, m_to.opacity);
    s.rect = Rect(mix(m_from.rect.minX(), m_to.rect.minX()), mix(m_from.rect.minY(), m_to.rect.minY()),
                  mix(m_from.rect.width(), m_to.rect.width()), mix(m_from.rect.height(), m_to.rect.height()));
    return s;
}

void WindowSelectionOverlayView::setHighlight(std::optional<Rect> piece, WindowSelectionAnimation animation) {
    std::optional<Rect> local;
    if (piece) {
        local = piece->offsetBy(-m_screenFrame.x(), -m_screenFrame.y());
    }
    if (local == m_target) {
        return;
    }
    m_target = local;
    // A transition that starts while another runs begins from what is on screen.
    const Shown from = presented();
    Shown to;
    to.opacity = local ? 1.0 : 0.0;
    to.rect = local ? *qv::highlightRect(*local) : from.rect;
    m_from = from.opacity > 0 ? from : Shown{to.rect, 0.0};
    m_to = to;
    m_animation = animation;
    m_duration = animationSeconds(animation);
    m_clock.start();
    if (m_duration > 0) {
        m_frames.start();
    }
    QRasterWindow::update();
}

void WindowSelectionOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    const Shown s = presented();
    if (s.opacity <= 0 || !(s.rect.width() > 0 && s.rect.height() > 0)) {
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(s.opacity);
    const QRectF r = toQ(s.rect);
    const double radius = highlightCornerRadius(s.rect);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    // Glow, fill, then the one-pixel stroke on top.
    QPen glow(overlay::selectionAccent(0.18), 6);
    glow.setJoinStyle(Qt::RoundJoin);
    glow.setCapStyle(Qt::RoundCap);
    painter.strokePath(path, glow);
    painter.fillPath(path, overlay::selectionAccent(0.12));
    QPen stroke(overlay::selectionAccent(0.84), 1.0 / devicePixelRatio());
    stroke.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, stroke);
}

WindowSelectionRingWindow::WindowSelectionRingWindow() {
    makeOverrideRedirectOverlay(this, false);
    setTitle(QStringLiteral("Quorvane window chooser ring"));
}

void WindowSelectionRingWindow::setTarget(std::optional<Rect> frame) {
    const auto grown = frame ? highlightRect(*frame) : std::nullopt;
    if (!grown) {
        QRasterWindow::hide();
        return;
    }
    const int x = int(std::floor(grown->minX())) - 1;
    const int y = int(std::floor(grown->minY())) - 1;
    const int w = int(std::ceil(grown->width())) + 2;
    const int h = int(std::ceil(grown->height())) + 2;
    const bool moved = geometry() != QRect(x, y, w, h);
    setGeometry(x, y, w, h);
    if (!handle()) {
        create();
    }
    if (xcb_connection_t* c = overlay::connection()) {
        const xcb_window_t id = overlay::nativeWindow(this);
        setInputShapeEmpty(c, id);
        const double t = 3;
        setBoundingShape(
            c, id,
            {Rect(0, 0, w, t), Rect(0, h - t, w, t), Rect(0, t, t, h - 2 * t), Rect(w - t, t, t, h - 2 * t)});
    }
    if (!isVisible()) {
        show();
    } else if (moved) {
        QRasterWindow::update();
    }
}

void WindowSelectionRingWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height()), overlay::selectionAccent(1.0));
}

WindowSelectionStartButtonWindow::WindowSelectionStartButtonWindow(bool composited,
                                                                   std::function<void()> onStart,
                                                                   std::function<void()> onCancel)
    : m_composited(composited)
    , m_onStart(std::move(onStart))
    , m_onCancel(std::move(onCancel)) {
    makeOverrideRedirectOverlay(this, composited);
    setTitle(QStringLiteral("Quorvane window chooser button"));
    resize(int(startButtonSize.width), int(startButtonSize.height));
    m_fade.setInterval(16);
    connect(&m_fade, &QTimer::timeout, this, [this] {
        const double t =
            m_alphaDuration > 0 ? std::min(1.0, m_alphaClock.nsecsElapsed() / 1e9 / m_alphaDuration) : 1;
        m_alpha = m_alphaFrom + (m_alphaTo - m_alphaFrom) * t;
        QRasterWindow::update();
        if (t >= 1) {
            m_fade.stop();
        }
    });
    m_pendingHide.setSingleShot(true);
    connect(&m_pendingHide, &QTimer::timeout, this, [this] {
        if (m_alpha < 0.01) {
            QRasterWindow::hide();
        }
    });
}

namespace {

struct ButtonLayout {
    QRectF chip, record, cancel;
    QFont titleFont, recordFont, cancelFont;
};

ButtonLayout layoutFor(const QString& title, QSizeF window) {
    ButtonLayout l;
    l.titleFont = overlay::systemFont(13, QFont::Medium);
    l.recordFont = overlay::systemFont(14, QFont::DemiBold);
    l.cancelFont = overlay::systemFont(13, QFont::Medium);
    const QFontMetricsF tm(l.titleFont);
    const QFontMetricsF rm(l.recordFont);
    const QFontMetricsF cm(l.cancelFont);
    const double chipW = std::min(window.width(), tm.horizontalAdvance(title) + 24);
    const double chipH = tm.height() + 12;
    const double recordW = rm.horizontalAdvance(QStringLiteral("Record")) + 48;
    const double cancelW = cm.horizontalAdvance(QStringLiteral("Cancel"));
    const double rowW = recordW + 14 + cancelW;
    const double total = chipH + 10 + 44;
    const double top = (window.height() - total) / 2;
    l.chip = QRectF((window.width() - chipW) / 2, top, chipW, chipH);
    const double rowX = (window.width() - rowW) / 2;
    const double rowY = top + chipH + 10;
    l.record = QRectF(rowX, rowY, recordW, 44);
    l.cancel = QRectF(rowX + recordW + 14, rowY + (44 - cm.height()) / 2, cancelW, cm.height());
    return l;
}

} // namespace

QRectF WindowSelectionStartButtonWindow::recordButtonRect() const {
    return layoutFor(QString::fromStdString(m_title.value_or("")), size()).record;
}

QRectF WindowSelectionStartButtonWindow::cancelButtonRect() const {
    return layoutFor(QString::fromStdString(m_title.value_or("")), size()).cancel;
}

QRectF WindowSelectionStartButtonWindow::titleChipRect() const {
    return layoutFor(QString::fromStdString(m_title.value_or("")), size()).chip;
}

void WindowSelectionStartButtonWindow::draw(QPainter& painter, double alpha) const {
    const QString title = QString::fromStdString(m_title.value_or(""));
    const ButtonLayout l = layoutFor(title, size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay::black(0.42));
    painter.drawRoundedRect(l.chip, l.chip.height() / 2, l.chip.height() / 2);
    painter.setFont(l.titleFont);
    painter.setPen(overlay::white(0.94));
    painter.drawText(l.chip, Qt::AlignCenter,
                     QFontMetricsF(l.titleFont).elidedText(title, Qt::ElideRight, l.chip.width() - 24));
    // Record: an accent capsule with a faint white edge and a soft shadow below it.
    for (int i = 4; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay::black(0.05));
        painter.drawRoundedRect(l.record.adjusted(-i, -i + 8, i, i + 8), 22 + i, 22 + i);
    }
    painter.setBrush(overlay::selectionAccent(1.0));
    painter.setPen(QPen(overlay::white(0.18), 1));
    painter.drawRoundedRect(l.record, 22, 22);
    painter.setFont(l.recordFont);
    painter.setPen(overlay::white(0.97));
    painter.drawText(l.record, Qt::AlignCenter, QStringLiteral("Record"));
    painter.setFont(l.cancelFont);
    painter.setPen(overlay::white(0.74));
    painter.drawText(l.cancel, Qt::AlignCenter, QStringLiteral("Cancel"));
}

void WindowSelectionStartButtonWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()),
                     m_composited ? QColor(Qt::transparent) : QColor(40, 40, 40));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    draw(painter, m_composited ? m_alpha : 1.0);
}

void WindowSelectionStartButtonWindow::applyShape() {
    if (m_composited) {
        return;
    }
    // Without a compositor the button is shaped to what it draws (the chip and the two buttons, with
    // their rounded ends), so nothing around them covers the target.
    const ButtonLayout l = layoutFor(QString::fromStdString(m_title.value_or("")), size());
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(l.chip, l.chip.height() / 2, l.chip.height() / 2);
        painter.drawRoundedRect(l.record, 22, 22);
        painter.drawRoundedRect(l.cancel.adjusted(-6, -4, 6, 4), 6, 6);
    }
    setMask(QRegion(QBitmap::fromImage(picture.createAlphaMask())));
}

void WindowSelectionStartButtonWindow::setAlphaAnimated(double alpha, WindowSelectionAnimation animation) {
    m_alphaFrom = m_alpha;
    m_alphaTo = alpha;
    m_alphaDuration = m_composited ? animationSeconds(animation) : 0;
    m_alphaClock.start();
    if (m_alphaDuration <= 0) {
        m_alpha = alpha;
        m_fade.stop();
        QRasterWindow::update();
    } else {
        m_fade.start();
    }
}

void WindowSelectionStartButtonWindow::update(std::optional<Rect> frame, std::optional<std::string> appTitle,
                                              const std::vector<Rect>& monitors,
                                              WindowSelectionAnimation animation) {
    if (!frame || !(frame->width() > 0 && frame->height() > 0) || !appTitle) {
        hide(animation);
        return;
    }
    m_pendingHide.stop();
    if (appTitle != m_title) {
        m_title = appTitle;
        applyShape();
        QRasterWindow::update();
    }
    const Point origin = startButtonOrigin(*frame, monitors);
    const QRect g(int(std::lround(origin.x)), int(std::lround(origin.y)), int(startButtonSize.width),
                  int(startButtonSize.height));
    if (!isVisible()) {
        m_alpha = 0;
        setGeometry(g);
        show();
    }
    setGeometry(g);
    raise();
    setAlphaAnimated(1.0, animation);
}

void WindowSelectionStartButtonWindow::hide(WindowSelectionAnimation animation) {
    m_title.reset();
    m_pendingHide.stop();
    if (!isVisible()) {
        QRasterWindow::hide();
        return;
    }
    setAlphaAnimated(0.0, animation);
    m_pendingHide.start(int(std::max(0.01, animationSeconds(animation)) * 1000) + 1);
}

void WindowSelectionStartButtonWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF p = event->position();
    if (recordButtonRect().contains(p)) {
        if (m_onStart) {
            m_onStart();
        }
    } else if (cancelButtonRect().adjusted(-6, -4, 6, 4).contains(p)) {
        if (m_onCancel) {
            m_onCancel();
        }
    }
}

} // namespace qv
