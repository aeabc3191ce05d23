#pragma once

#include "model/BackgroundStyle.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <string_view>
#include <utility>

// The small rules of the inspector's look tabs, kept apart from QML so that they can be tested as
// tables: colour texts of the user's backgrounds, the gradient direction of a custom fill, the corner
// presets' marking and the painting presets' texts.

namespace qv::inspector {

// The opaque sRGB colour of a colour text: one leading "#" dropped, the rest a whole unsigned 32-bit
// hexadecimal number (optional leading "+"), bits 16-23 red, 8-15 green, 0-7 blue; anything else is
// black.
QColor parseHexColor(std::string_view hex);
// Six upper-case hexadecimal digits without "#": each sRGB component × 255 rounded half away from zero.
// A colour that cannot be read as sRGB is black.
QString hexString(const QColor& colour);

// Start and end of a custom gradient over a rectangle of `size`, in its pixels (y grows downwards),
// laid out as the rendered canvas lays it: along customGradientDirection (0° left to right, 90° bottom
// to top), through the centre, the ends half a diagonal from it. So a swatch shows the colours where
// the canvas of its shape puts them.
std::pair<QPointF, QPointF> customGradientPoints(double angleDegrees, QSizeF size);

// A corner radius preset is marked when it is within 0.0005 of the current radius.
bool cornerPresetSelected(double preset, double current);

// The tool tip of a preset swatch: a painting's "title · artist, date", else the style's title.
QString presetHelpText(BackgroundStyle style);
// The caption line of a painting preset in the painting information. The pictures we ship are our own
// painted stand-ins, so the line says so instead of crediting a scan we do not ship.
QString paintingCaptionLine(BackgroundStyle style);

} // namespace qv::inspector
