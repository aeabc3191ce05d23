#include "editor_ui/TimelineWaveformItem.h"

#include "editor_ui/TimelineLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

TimelineWaveformItem::TimelineWaveformItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

namespace {

template <class T, class Signal>
void assign(TimelineWaveformItem* item, T& field, const T& value, Signal signal) {
    if (field == value) {
        return;
    }
    field = value;
    emit(item->*signal)();
    item->update();
}

} // namespace

void TimelineWaveformItem::setSamples(const QList<float>& samples) {
    assign(this, m_samples, samples, &TimelineWaveformItem::samplesChanged);
}
void TimelineWaveformItem::setSourceStart(double value) {
    assign(this, m_sourceStart, value, &TimelineWaveformItem::sourceStartChanged);
}
void TimelineWaveformItem::setSourceEnd(double value) {
    assign(this, m_sourceEnd, value, &TimelineWaveformItem::sourceEndChanged);
}
void TimelineWaveformItem::setTotalSourceDuration(double value) {
    assign(this, m_totalSourceDuration, value, &TimelineWaveformItem::totalSourceDurationChanged);
}
void TimelineWaveformItem::setColor(const QColor& color) {
    assign(this, m_color, color, &TimelineWaveformItem::colorChanged);
}
void TimelineWaveformItem::setCornerRadius(double value) {
    assign(this, m_cornerRadius, value, &TimelineWaveformItem::cornerRadiusChanged);
}
void TimelineWaveformItem::setVerticalInset(double value) {
    assign(this, m_verticalInset, value, &TimelineWaveformItem::verticalInsetChanged);
}

void TimelineWaveformItem::paint(QPainter* painter) {
    const QRectF block(0, 0, width(), height());
    const QRectF rect = block.adjusted(0, m_verticalInset, 0, -m_verticalInset);
    const auto bars =
        waveformBars(m_samples.constData(), static_cast<std::size_t>(m_samples.size()), m_sourceStart,
                     m_sourceEnd, m_totalSourceDuration, rect.width(), rect.height());
    if (bars.empty()) {
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(block, m_cornerRadius, m_cornerRadius);
    painter->setClipPath(clip);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    const double midY = rect.center().y();
    for (const WaveformBar& bar : bars) {
        painter->drawRoundedRect(QRectF(rect.left() + bar.x, midY - bar.height / 2, 1, bar.height), 0.5, 0.5);
    }
}

} // namespace qv
