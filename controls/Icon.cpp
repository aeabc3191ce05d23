#include "controls/Icon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

struct Picture {
    QByteArray svg;
    QSizeF viewBox;
};

// The set's pictures, read once each; a miss is remembered too.
const std::optional<Picture>& picture(const QString& name) {
    static QHash<QString, std::optional<Picture>> pictures;
    auto found = pictures.constFind(name);
    if (found != pictures.constEnd()) {
        return *found;
    }
    std::optional<Picture> loaded;
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    QFile file(QStringLiteral(":/qt/qml/Quorvane/Controls/icons/%1.svg").arg(name));
    if (plainName.match(name).hasMatch() && file.open(QIODevice::ReadOnly)) {
        Picture read{file.readAll(), {}};
        static const QRegularExpression viewBox(
            QStringLiteral("viewBox=\"\\s*[-0-9.]+\\s+[-0-9.]+\\s+([0-9.]+)\\s+([0-9.]+)\\s*\""));
        const QRegularExpressionMatch box = viewBox.match(QString::fromUtf8(read.svg));
        if (box.hasMatch()) {
            read.viewBox = QSizeF(box.captured(1).toDouble(), box.captured(2).toDouble());
            loaded = std::move(read);
        }
    }
    return *pictures.insert(name, std::move(loaded));
}

} // namespace

Icon::Icon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    updateImplicitSize();
}

void Icon::setName(const QString& name) {
    if (name != m_name) {
        m_name = name;
        updateImplicitSize();
        update();
        emit nameChanged();
    }
}

void Icon::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
        emit colorChanged();
    }
}

void Icon::setPictureSize(qreal size) {
    if (size != m_size) {
        m_size = size;
        updateImplicitSize();
        update();
        emit sizeChanged();
    }
}

void Icon::setWeight(qreal weight) {
    if (weight != m_weight) {
        m_weight = weight;
        update();
        emit weightChanged();
    }
}

bool Icon::exists() const {
    return picture(m_name).has_value();
}

void Icon::updateImplicitSize() {
    const std::optional<Picture>& found = picture(m_name);
    const QSizeF box = found ? found->viewBox : QSizeF(1, 1);
    const qreal longer = std::max({box.width(), box.height(), qreal(0.001)});
    setImplicitSize(m_size * box.width() / longer, m_size * box.height() / longer);
}

QByteArray Icon::document(const QString& name, const QColor& color, qreal size, qreal weight) {
    const std::optional<Picture>& found = picture(name);
    if (!found) {
        return {};
    }
    QString svg = QString::fromUtf8(found->svg);
    svg.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
    // Only the root element's width is the set's line; it is given in the picture's own units.
    const qsizetype rootEnd = svg.indexOf(QLatin1Char('>'));
    static const QRegularExpression strokeWidth(QStringLiteral("stroke-width=\"[0-9.]+\""));
    const QRegularExpressionMatch line = strokeWidth.match(svg, 0);
    if (line.hasMatch() && line.capturedStart() < rootEnd && size > 0) {
        const qreal longer = std::max(found->viewBox.width(), found->viewBox.height());
        svg.replace(line.capturedStart(), line.capturedLength(),
                    QStringLiteral("stroke-width=\"%1\"").arg(weight * longer / size, 0, 'f', 4));
    }
    return svg.toUtf8();
}

void Icon::paint(QPainter* painter) {
    if (m_size <= 0 || width() <= 0 || height() <= 0) {
        return;
    }
    // The picture as large as the item lets it be, centred in it.
    const QSizeF shown =
        QSizeF(implicitWidth(), implicitHeight()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QByteArray svg = document(m_name, m_color, std::max(shown.width(), shown.height()), m_weight);
    if (svg.isEmpty()) {
        return;
    }
    QSvgRenderer renderer(svg);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(m_color.alphaF());
    renderer.render(painter,
                    QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown));
}

} // namespace qv
