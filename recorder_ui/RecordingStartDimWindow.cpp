#include "recorder_ui/RecordingStartDimWindow.h"

#include "recorder_ui/OverlayPlatform.h"
#include "x11/OverlaySupport.h"

#include <QEasingCurve>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// A keyframe track: values at key times (fractions of the duration), one curve per interval; holds the
// last value after the end (the animations fill forwards).
double keyframes(double progress, const std::vector<double>& times, const std::vector<double>& values,
                 const QEasingCurve& curve) {
    if (progress <= times.front()) {
        return values.front();
    }
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        if (progress <= times[i + 1]) {
            const double span = times[i + 1] - times[i];
            const double local = span > 0 ? (progress - times[i]) / span : 1.0;
            return values[i] + (values[i + 1] - values[i]) * curve.valueForProgress(local);
        }
    }
    return values.back();
}

const QColor bloomRed = QColor::fromRgbF(0.937f, 0.267f, 0.267f);

} // namespace

StartEffectFrame startEffectFrame(double t, double d) {
    static const QEasingCurve ripple = bezier(0.16, 1.0, 0.3, 1.0);
    static const QEasingCurve pop = bezier(0.32, 0.72, 0.0, 1.0);
    static const QEasingCurve easeOut = bezier(0.0, 0.0, 0.58, 1.0);
    static const QEasingCurve easeIn = bezier(0.42, 0.0, 1.0, 1.0);
    StartEffectFrame f;
    f.dimOpacity = 0.45 * easeOut.valueForProgress(std::clamp(t / 0.18, 0.0, 1.0));
    const double p = std::clamp(t / d, 0.0, 1.0);
    const double offsets[3] = {0.2, 0.1, 0.0}; // radius 22, 16, 11
    for (int i = 0; i < 3; ++i) {
        const double o = offsets[i];
        if (o == 0) {
            f.ringScale[i] = keyframes(p, {0, 0.15, 1}, {0.4, 0.7, 2.8}, ripple);
            f.ringOpacity[i] = keyframes(p, {0, 0.15, 1}, {0, 0.7, 0}, ripple);
        } else {
            f.ringScale[i] = keyframes(p, {0, o, o + 0.15, 1}, {0.4, 0.4, 0.7, 2.8}, ripple);
            f.ringOpacity[i] = keyframes(p, {0, o, o + 0.15, 1}, {0, 0, 0.7, 0}, ripple);
        }
    }
    f.dotScale = keyframes(p, {0, 0.15, 0.45, 0.6, 1}, {0, 0, 1.2, 0.95, 1}, pop);
    const double fadeStart = 1.2 * d;
    f.rootOpacity =
        t <= fadeStart ? 1.0 : 1.0 - easeIn.valueForProgress(std::clamp((t - fadeStart) / 0.22, 0.0, 1.0));
    return f;
}

RecordingStartDimWindow::RecordingStartDimWindow(QScreen* screen, double animationDuration)
    : m_duration(animationDuration) {
    QSurfaceFormat f = format();
    f.setAlphaBufferSize(8);
    setFormat(f);
    setScreen(screen);
    setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("Quorvane record start"));
    setGeometry(screen->geometry());
}

void RecordingStartDimWindow::showFrame(double seconds) {
    m_seconds = seconds;
    update();
}

void RecordingStartDimWindow::paintEvent(QPaintEvent*) {
    const StartEffectFrame f = startEffectFrame(m_seconds, m_duration);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(f.rootOpacity);
    painter.fillRect(QRect(0, 0, width(), height()), QColor::fromRgbF(0, 0, 0, float(f.dimOpacity)));
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radii[3] = {22, 16, 11};
    QColor ring = bloomRed;
    ring.setAlphaF(0.55f);
    for (int i = 0; i < 3; ++i) {
        if (f.ringOpacity[i] <= 0) {
            continue;
        }
        painter.save();
        painter.setOpacity(f.rootOpacity * f.ringOpacity[i]);
        // The ring's layer is scaled, so its 1-point line widens with it.
        painter.translate(centre);
        painter.scale(f.ringScale[i], f.ringScale[i]);
        QPen pen(ring, 1);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), radii[i], radii[i]);
        painter.restore();
    }
    if (f.dotScale > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(bloomRed);
        painter.drawEllipse(centre, 7 * f.dotScale, 7 * f.dotScale);
    }
}

double RecordingStartEffect::totalSeconds(double animationDuration) {
    return 1.2 * std::max(animationDuration, 0.1) + 0.22;
}

RecordingStartEffect::RecordingStartEffect(QScreen* screen, double animationDuration, QObject* parent)
    : QObject(parent)
    , m_duration(animationDuration > 0.1 ? animationDuration : 0.1) {
    m_clock.start();
    if (overlay::compositingAvailable()) {
        m_window = std::make_unique<RecordingStartDimWindow>(screen, m_duration);
        m_window->create();
        if (xcb_connection_t* c = overlay::connection()) {
            setInputShapeEmpty(c, overlay::nativeWindow(m_window.get()));
        }
        m_window->showFrame(0);
        m_window->show();
    }
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(m_window ? 16 : 10);
    connect(&m_frameTimer, &QTimer::timeout, this, &RecordingStartEffect::tick);
    m_frameTimer.start();
}

RecordingStartEffect::~RecordingStartEffect() = default;

void RecordingStartEffect::tick() {
    const double t = double(m_clock.nsecsElapsed()) / 1e9;
    if (t >= totalSeconds(m_duration)) {
        m_frameTimer.stop();
        if (m_window) {
            m_window->hide();
        }
        if (!m_finished) {
            m_finished = true;
            emit finished();
        }
        return;
    }
    if (m_window) {
        m_window->showFrame(t);
    }
}

} // namespace qv
