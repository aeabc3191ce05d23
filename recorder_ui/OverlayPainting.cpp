#include "recorder_ui/OverlayPainting.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace qv::overlay {

QFont labelFont(int pixelSize, QFont::Weight weight) {
    static const bool available = QFontDatabase::families().contains(QStringLiteral("JetBrains Mono"));
    QFont font = available ? QFont(QStringLiteral("JetBrains Mono"))
                           : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    // The face comes in regular, medium, semibold and bold; other weights use regular.
    switch (weight) {
    case QFont::Medium:
    case QFont::DemiBold:
    case QFont::Bold:
        font.setWeight(weight);
        break;
    default:
        font.setWeight(QFont::Normal);
        break;
    }
    return font;
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace qv::overlay
