#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;
class QQuickWindow;

namespace qv {

class WindowAppearance;

/// The application's look: eleven colours in a dark and a light variant, the destructive red, the
/// accent colour and its muted form, the spring of control transitions, and a monospaced font by weight.
///
/// There is one theme per window. QML reads it as an attached property of any object in the window
/// (`Theme.background`), and the window's root view says once whether the window follows the desktop's
/// colour-scheme preference (ColorSchemeMonitor; dark where the desktop says nothing) or stays dark
/// (`Theme.appearance: Theme.AlwaysDark`). Everything the window shows reads the same variant, popups and
/// menus included (they live in the window's overlay), so one window never mixes the two. An object that
/// is in no window yet follows the desktop until it lands in one.
///
/// Made on the GUI thread, read there.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The theme is read as an attached property of an item, e.g. Theme.background")
    QML_ATTACHED(qv::Theme)

    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(bool dark READ isDark NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor background READ background NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor elevatedBackground READ elevatedBackground NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor recessedBackground READ recessedBackground NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor quaternaryText READ quaternaryText NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor strongHairline READ strongHairline NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(QColor accent READ accent CONSTANT FINAL)
    Q_PROPERTY(QColor accentMuted READ accentMuted CONSTANT FINAL)
    Q_PROPERTY(double springResponse READ springResponse CONSTANT FINAL)
    Q_PROPERTY(double springDampingFraction READ springDampingFraction CONSTANT FINAL)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT FINAL)
    Q_PROPERTY(QEasingCurve springEasing READ springEasing CONSTANT FINAL)
    Q_PROPERTY(int screenTransitionDuration READ screenTransitionDuration CONSTANT FINAL)
    Q_PROPERTY(QEasingCurve screenTransitionEasing READ screenTransitionEasing CONSTANT FINAL)

public:
    /// How a window chooses between the dark and the light variants.
    enum Appearance {
        FollowsDesktop, ///< the desktop's colour-scheme preference
        AlwaysDark,     ///< the dark variants, whatever the desktop prefers
    };
    Q_ENUM(Appearance)

    /// The colours of the theme, in the order of its table, then the destructive red.
    enum class Colour {
        background,
        elevatedBackground,
        recessedBackground,
        primaryText,
        secondaryText,
        tertiaryText,
        quaternaryText,
        hairline,
        strongHairline,
        subtleFill,
        controlFill,
        destructive,
    };

    /// A theme of no window that follows the process's ColorSchemeMonitor.
    explicit Theme(QObject* parent = nullptr);
    /// A fixed appearance, for tests.
    Theme(bool dark, QObject* parent);

    /// The theme of the window that `object` is in (QML's `Theme.` on that object). `object` is an
    /// item, a window, or an object owned by an item (an animation, a gradient stop, a popup).
    static Theme* qmlAttachedProperties(QObject* object);

    /// The colour of `colour` in the dark or the light appearance (sRGB, 8-bit components).
    static QColor colour(Colour colour, bool dark);

    Appearance appearance() const;
    /// Sets the appearance of the window this theme belongs to (of this theme alone while it belongs to
    /// none yet; the window takes it when the object lands in one).
    void setAppearance(Appearance appearance);

    bool isDark() const { return m_dark; }
    QColor background() const { return colour(Colour::background, m_dark); }
    QColor elevatedBackground() const { return colour(Colour::elevatedBackground, m_dark); }
    QColor recessedBackground() const { return colour(Colour::recessedBackground, m_dark); }
    QColor primaryText() const { return colour(Colour::primaryText, m_dark); }
    QColor secondaryText() const { return colour(Colour::secondaryText, m_dark); }
    QColor tertiaryText() const { return colour(Colour::tertiaryText, m_dark); }
    QColor quaternaryText() const { return colour(Colour::quaternaryText, m_dark); }
    QColor hairline() const { return colour(Colour::hairline, m_dark); }
    QColor strongHairline() const { return colour(Colour::strongHairline, m_dark); }
    QColor subtleFill() const { return colour(Colour::subtleFill, m_dark); }
    QColor controlFill() const { return colour(Colour::controlFill, m_dark); }
    /// The red of destructive actions (delete, discard, stop), the desktop's red of the appearance.
    QColor destructive() const { return colour(Colour::destructive, m_dark); }

    /// The desktop's accent colour (the palette's highlight), taken once on first use.
    static QColor accent();
    /// The accent colour at opacity 0.18.
    static QColor accentMuted();

    double springResponse() const;
    double springDampingFraction() const;
    int springDuration() const;
    QEasingCurve springEasing() const;
    int screenTransitionDuration() const;
    QEasingCurve screenTransitionEasing() const;

    /// The face of the monospaced family for a weight (QFont::Weight values): "JetBrainsMono-Thin" …
    /// "JetBrainsMono-ExtraBold"; heavy and black share ExtraBold; any other weight gives Regular.
    static QString jetBrainsMonoFaceName(int weight);

    /// The monospaced font of `pixelSize` and `weight`: the family's face for the weight when the system
    /// has it, else the system's monospaced font at that size and weight.
    Q_INVOKABLE QFont font(qreal pixelSize, int weight) const;

    /// The family the faces belong to, and whether the system has the given face.
    static QString monospacedFamily();
    static bool hasFace(const QString& faceName);

signals:
    void appearanceChanged();

private:
    struct AttachedTo {
        QObject* object;
    };
    Theme(AttachedTo attachee);

    // Follows the window `window` (none: the theme's own appearance).
    void useWindow(QQuickWindow* window);
    // Works the variant out again; says so when it (or the appearance) changed.
    void refresh();

    std::optional<bool> m_fixedDark;
    // What this theme asks for: its own appearance without a window, and handed to its window.
    std::optional<Appearance> m_requested;
    QPointer<WindowAppearance> m_window;
    Appearance m_appearance = FollowsDesktop;
    bool m_dark = true;
};

} // namespace qv
