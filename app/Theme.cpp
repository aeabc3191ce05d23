#include "app/Theme.h"

#include "app/ColorSchemeMonitor.h"
#include "app/Spring.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <cmath>

namespace qv {

namespace {

struct Rgba {
    int r, g, b;
    double a;
};
struct ColourPair {
    Rgba dark;
    Rgba light;
};

// In the order of Theme::Colour.
constexpr std::array<ColourPair, 11> kColours{{
    {{19, 18, 16, 1}, {246, 244, 238, 1}},       // background
    {{27, 26, 23, 1}, {251, 250, 245, 1}},       // elevatedBackground
    {{13, 12, 11, 1}, {238, 234, 224, 1}},       // recessedBackground
    {{242, 238, 227, 1}, {23, 22, 26, 1}},       // primaryText
    {{207, 202, 189, 1}, {58, 56, 52, 1}},       // secondaryText
    {{142, 137, 126, 1}, {107, 103, 98, 1}},     // tertiaryText
    {{95, 91, 83, 1}, {154, 149, 140, 1}},       // quaternaryText
    {{42, 40, 36, 1}, {229, 225, 214, 1}},       // hairline
    {{58, 55, 50, 1}, {216, 210, 195, 1}},       // strongHairline
    {{242, 238, 227, 0.05}, {23, 22, 26, 0.04}}, // subtleFill
    {{36, 34, 32, 1}, {236, 231, 217, 1}},       // controlFill
}};

const QString kFacePrefix = QStringLiteral("JetBrainsMono-");

// The weight a face is drawn at; the face names follow the family's own style names.
int faceWeight(const QString& faceName) {
    const QString style = faceName.mid(kFacePrefix.size());
    if (style == QLatin1String("Thin")) {
        return QFont::Thin;
    }
    if (style == QLatin1String("ExtraLight")) {
        return QFont::ExtraLight;
    }
    if (style == QLatin1String("Light")) {
        return QFont::Light;
    }
    if (style == QLatin1String("Medium")) {
        return QFont::Medium;
    }
    if (style == QLatin1String("SemiBold")) {
        return QFont::DemiBold;
    }
    if (style == QLatin1String("Bold")) {
        return QFont::Bold;
    }
    if (style == QLatin1String("ExtraBold")) {
        return QFont::ExtraBold;
    }
    return QFont::Normal;
}

} // namespace

Theme::Theme(QObject* parent)
    : QObject(parent) {
    ColorSchemeMonitor& monitor = ColorSchemeMonitor::shared();
    m_dark = monitor.isDark();
    connect(&monitor, &ColorSchemeMonitor::darkChanged, this,
            [this, &monitor] { setDark(monitor.isDark()); });
}

Theme::Theme(bool dark, QObject* parent)
    : QObject(parent)
    , m_dark(dark) {}

void Theme::setDark(bool dark) {
    if (dark != m_dark) {
        m_dark = dark;
        emit appearanceChanged();
    }
}

QColor Theme::colour(Colour colour, bool dark) {
    const ColourPair& pair = kColours.at(static_cast<std::size_t>(colour));
    const Rgba& c = dark ? pair.dark : pair.light;
    QColor result = QColor::fromRgb(c.r, c.g, c.b);
    result.setAlphaF(static_cast<float>(c.a));
    return result;
}

QColor Theme::accent() {
    static const QColor accent = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    return accent;
}

QColor Theme::accentMuted() {
    QColor muted = accent();
    muted.setAlphaF(0.18f);
    return muted;
}

double Theme::springResponse() const {
    return kControlSpring.response;
}

double Theme::springDampingFraction() const {
    return kControlSpring.dampingFraction;
}

int Theme::springDuration() const {
    return static_cast<int>(std::lround(qv::springDuration(kControlSpring) * 1000));
}

QEasingCurve Theme::springEasing() const {
    return controlSpringEasing();
}

int Theme::screenTransitionDuration() const {
    return static_cast<int>(std::lround(qv::springDuration(kScreenSpring) * 1000));
}

QEasingCurve Theme::screenTransitionEasing() const {
    return screenSpringEasing();
}

QString Theme::jetBrainsMonoFaceName(int weight) {
    switch (weight) {
    case QFont::Thin:
        return kFacePrefix + QStringLiteral("Thin");
    case QFont::ExtraLight:
        return kFacePrefix + QStringLiteral("ExtraLight");
    case QFont::Light:
        return kFacePrefix + QStringLiteral("Light");
    case QFont::Medium:
        return kFacePrefix + QStringLiteral("Medium");
    case QFont::DemiBold:
        return kFacePrefix + QStringLiteral("SemiBold");
    case QFont::Bold:
        return kFacePrefix + QStringLiteral("Bold");
    case QFont::ExtraBold:
    case QFont::Black:
        return kFacePrefix + QStringLiteral("ExtraBold");
    default:
        return kFacePrefix + QStringLiteral("Regular");
    }
}

QString Theme::monospacedFamily() {
    return QStringLiteral("JetBrains Mono");
}

bool Theme::hasFace(const QString& faceName) {
    // Face names are not font names on this system: fontconfig knows the family and its style names.
    const QString style = faceName.mid(kFacePrefix.size());
    return QFontDatabase::styles(monospacedFamily()).contains(style);
}

QFont Theme::font(qreal pixelSize, int weight) const {
    const QString face = jetBrainsMonoFaceName(weight);
    const int size = std::max(1, static_cast<int>(std::lround(pixelSize)));
    if (hasFace(face)) {
        QFont font(monospacedFamily());
        font.setPixelSize(size);
        font.setWeight(static_cast<QFont::Weight>(faceWeight(face)));
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    return font;
}

} // namespace qv
