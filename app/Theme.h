#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qv {

/// The application's look, shared by every view: eleven colours in a dark and a light variant, the
/// accent colour and its muted form, the spring of control transitions, and a monospaced font by
/// weight. The appearance follows the desktop's colour-scheme preference (ColorSchemeMonitor); dark
/// where the desktop says nothing. Read it on the GUI thread.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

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
    Q_PROPERTY(QColor accent READ accent CONSTANT FINAL)
    Q_PROPERTY(QColor accentMuted READ accentMuted CONSTANT FINAL)
    Q_PROPERTY(double springResponse READ springResponse CONSTANT FINAL)
    Q_PROPERTY(double springDampingFraction READ springDampingFraction CONSTANT FINAL)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT FINAL)
    Q_PROPERTY(QEasingCurve springEasing READ springEasing CONSTANT FINAL)
    Q_PROPERTY(int screenTransitionDuration READ screenTransitionDuration CONSTANT FINAL)
    Q_PROPERTY(QEasingCurve screenTransitionEasing READ screenTransitionEasing CONSTANT FINAL)

public:
    /// The colours of the theme, in the order of its table.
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
    };

    /// Follows the process's ColorSchemeMonitor (what the QML engine creates).
    explicit Theme(QObject* parent = nullptr);
    /// A fixed appearance, for tests and for views that ask for one.
    Theme(bool dark, QObject* parent);

    /// The colour of `colour` in the dark or the light appearance (sRGB, 8-bit components).
    static QColor colour(Colour colour, bool dark);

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
    void setDark(bool dark);

    bool m_dark = true;
};

} // namespace qv
