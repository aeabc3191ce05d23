#pragma once

#include <QColor>
#include <QFont>

namespace qv::overlay {

// The selection accent of the pickers: RGB (0.34, 0.69, 1.0).
inline QColor selectionAccent(double alpha = 1.0) {
    return QColor::fromRgbF(0.34f, 0.69f, 1.0f, static_cast<float>(alpha));
}
inline QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}
inline QColor black(double alpha) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

// JetBrains Mono in the given weight at `pixelSize`, else the system's monospaced font.
QFont labelFont(int pixelSize, QFont::Weight weight);
// The interface font at `pixelSize` and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight);

} // namespace qv::overlay
