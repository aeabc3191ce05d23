#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qv {

/// One picture of the application's icon set (the SVG files of controls/icons/, named after the
/// symbols the views ask for: "trash", "play.fill" …), drawn in one colour.
///
/// `size` is the length of the picture's longer side; the item's implicit size keeps the picture's
/// proportions. The set's line pictures are drawn with strokes `weight` pixels wide whatever their size
/// (pictures whose strokes have widths of their own keep those). The colour replaces the set's
/// `currentColor`, its alpha fades the whole picture. An unknown name draws nothing. GUI thread.
class Icon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    Q_PROPERTY(qreal size READ pictureSize WRITE setPictureSize NOTIFY sizeChanged FINAL)
    Q_PROPERTY(qreal weight READ weight WRITE setWeight NOTIFY weightChanged FINAL)
    Q_PROPERTY(bool exists READ exists NOTIFY nameChanged FINAL)

public:
    explicit Icon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal pictureSize() const { return m_size; }
    void setPictureSize(qreal size);
    qreal weight() const { return m_weight; }
    void setWeight(qreal weight);
    /// Whether the set has a picture of this name.
    bool exists() const;

    void paint(QPainter* painter) override;

    /// The SVG document of `name` as drawn: `currentColor` replaced by `color` (opaque) and the line
    /// width of the whole picture (the root element's stroke width), where it has one, set so that its
    /// strokes are `weight` pixels wide at `size`. Empty for an unknown name.
    static QByteArray document(const QString& name, const QColor& color, qreal size, qreal weight);

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();
    void weightChanged();

private:
    void updateImplicitSize();

    QString m_name;
    QColor m_color = Qt::white;
    qreal m_size = 12;
    qreal m_weight = 1.5;
};

} // namespace qv
