#include "controls/Theme.h"

#include "controls/ColorSchemeMonitor.h"
#include "controls/Spring.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>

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
constexpr std::array<ColourPair, 12> kColours{{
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
    {{255, 69, 58, 1}, {255, 59, 48, 1}},        // destructive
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

/// The appearance of one window, shared by every theme of the objects in it. A child of the window, made
/// by the first theme that lands in the window.
class WindowAppearance : public QObject {
    Q_OBJECT
public:
    static WindowAppearance& of(QQuickWindow& window) {
        if (auto* found = window.findChild<WindowAppearance*>(QString(), Qt::FindDirectChildrenOnly)) {
            return *found;
        }
        return *new WindowAppearance(&window);
    }

    Theme::Appearance appearance() const { return m_appearance; }
    void setAppearance(Theme::Appearance appearance) {
        if (appearance != m_appearance) {
            m_appearance = appearance;
            emit changed();
        }
    }

signals:
    void changed();

private:
    explicit WindowAppearance(QQuickWindow* window)
        : QObject(window) {}

    Theme::Appearance m_appearance = Theme::FollowsDesktop;
};

namespace {

bool darkFor(Theme::Appearance appearance) {
    return appearance == Theme::AlwaysDark || ColorSchemeMonitor::shared().isDark();
}

} // namespace

Theme::Theme(QObject* parent)
    : QObject(parent) {
    connect(&ColorSchemeMonitor::shared(), &ColorSchemeMonitor::darkChanged, this, &Theme::refresh);
    m_dark = darkFor(m_appearance);
}

Theme::Theme(bool dark, QObject* parent)
    : QObject(parent)
    , m_fixedDark(dark)
    , m_dark(dark) {}

Theme::Theme(AttachedTo attachee)
    : Theme(attachee.object) {
    if (auto* window = qobject_cast<QQuickWindow*>(attachee.object)) {
        useWindow(window);
        return;
    }
    // The item whose window the object shows in: the object itself, or the nearest item owning it.
    QObject* owner = attachee.object;
    while (owner && !qobject_cast<QQuickItem*>(owner)) {
        owner = owner->parent();
    }
    if (auto* item = qobject_cast<QQuickItem*>(owner)) {
        connect(item, &QQuickItem::windowChanged, this, &Theme::useWindow);
        useWindow(item->window());
    }
}

Theme* Theme::qmlAttachedProperties(QObject* object) {
    return new Theme(AttachedTo{object});
}

void Theme::useWindow(QQuickWindow* window) {
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window ? &WindowAppearance::of(*window) : nullptr;
    if (m_window) {
        connect(m_window, &WindowAppearance::changed, this, &Theme::refresh);
        if (m_requested) {
            m_window->setAppearance(*m_requested);
        }
    }
    refresh();
}

Theme::Appearance Theme::appearance() const {
    return m_appearance;
}

void Theme::setAppearance(Appearance appearance) {
    m_requested = appearance;
    if (m_window) {
        m_window->setAppearance(appearance);
    }
    refresh();
}

void Theme::refresh() {
    const Appearance appearance = m_window ? m_window->appearance() : m_requested.value_or(FollowsDesktop);
    const bool dark = m_fixedDark.value_or(darkFor(appearance));
    if (appearance != m_appearance || dark != m_dark) {
        m_appearance = appearance;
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
#include "Theme.moc"
