#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The audio waveform of one segment block: the bars of waveformBars() for the segment's stretch of the
// source, drawn in the item less `verticalInset` at the top and the bottom and clipped to the block's
// rounded rectangle (`cornerRadius`). Redrawn when any input or the size changes. GUI thread (painting on
// the scene graph's thread as Qt Quick does for painted items).
class TimelineWaveformItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QList<float> samples READ samples WRITE setSamples NOTIFY samplesChanged FINAL)
    Q_PROPERTY(double sourceStart READ sourceStart WRITE setSourceStart NOTIFY sourceStartChanged FINAL)
    Q_PROPERTY(double sourceEnd READ sourceEnd WRITE setSourceEnd NOTIFY sourceEndChanged FINAL)
    Q_PROPERTY(double totalSourceDuration READ totalSourceDuration WRITE setTotalSourceDuration NOTIFY
                   totalSourceDurationChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged FINAL)
    Q_PROPERTY(
        double verticalInset READ verticalInset WRITE setVerticalInset NOTIFY verticalInsetChanged FINAL)

public:
    explicit TimelineWaveformItem(QQuickItem* parent = nullptr);

    QList<float> samples() const { return m_samples; }
    void setSamples(const QList<float>& samples);
    double sourceStart() const { return m_sourceStart; }
    void setSourceStart(double value);
    double sourceEnd() const { return m_sourceEnd; }
    void setSourceEnd(double value);
    double totalSourceDuration() const { return m_totalSourceDuration; }
    void setTotalSourceDuration(double value);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double value);
    double verticalInset() const { return m_verticalInset; }
    void setVerticalInset(double value);

    void paint(QPainter* painter) override;

signals:
    void samplesChanged();
    void sourceStartChanged();
    void sourceEndChanged();
    void totalSourceDurationChanged();
    void colorChanged();
    void cornerRadiusChanged();
    void verticalInsetChanged();

private:
    QList<float> m_samples;
    double m_sourceStart = 0;
    double m_sourceEnd = 0;
    double m_totalSourceDuration = 0;
    QColor m_color;
    double m_cornerRadius = 7;
    double m_verticalInset = 3;
};

} // namespace qv
