#include "editor_ui/InspectorLookRules.h"

#include "model/CustomBackgroundItem.h"
#include "model/PaintingAttribution.h"

#include <cmath>

namespace qv::inspector {

QColor parseHexColor(std::string_view hex) {
    const Color c = customBackgroundColor(hex);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), 1.0f);
}

QString hexString(const QColor& colour) {
    QColor rgb = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
    if (!rgb.isValid()) {
        rgb = QColor(Qt::black);
    }
    auto byte = [](float component) {
        const double v = std::round(static_cast<double>(component) * 255.0); // halves away from zero
        return static_cast<int>(std::clamp(v, 0.0, 255.0));
    };
    return QString::asprintf("%02X%02X%02X", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

std::pair<QPointF, QPointF> customGradientPoints(double angleDegrees, QSizeF size) {
    const Point d = customGradientDirection(angleDegrees);
    const double m = std::hypot(size.width(), size.height()) / 2;
    const QPointF centre(size.width() / 2, size.height() / 2);
    const QPointF along(d.x * m, d.y * m);
    return {centre - along, centre + along};
}

bool cornerPresetSelected(double preset, double current) {
    return std::abs(preset - current) < 0.0005;
}

QString presetHelpText(BackgroundStyle style) {
    if (const auto a = PaintingAttribution::forStyle(style)) {
        return QString::fromStdString(a->title + " \u00B7 " + a->artist + ", " + a->date);
    }
    return QString::fromUtf8(title(style).data(), static_cast<qsizetype>(title(style).size()));
}

QString paintingCaptionLine(BackgroundStyle style) {
    const auto a = PaintingAttribution::forStyle(style);
    if (!a) {
        return {};
    }
    return QString::fromStdString("Quorvane's painted stand-in in the palette of " + a->artist + "'s " +
                                  a->title + ", " + a->date + ".");
}

} // namespace qv::inspector
