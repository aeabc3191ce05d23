#pragma once

#include "app/Theme.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The theme as the editor shows it: always the dark variants of the theme's colours, whatever the
// desktop's appearance (the editor window keeps a dark look of its own), with the theme's accent, spring
// and font. Values only; read on the GUI thread.
class EditorTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT FINAL)
    Q_PROPERTY(QColor elevatedBackground READ elevatedBackground CONSTANT FINAL)
    Q_PROPERTY(QColor recessedBackground READ recessedBackground CONSTANT FINAL)
    Q_PROPERTY(QColor primaryText READ primaryText CONSTANT FINAL)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT FINAL)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText CONSTANT FINAL)
    Q_PROPERTY(QColor quaternaryText READ quaternaryText CONSTANT FINAL)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT FINAL)
    Q_PROPERTY(QColor subtleFill READ subtleFill CONSTANT FINAL)
    Q_PROPERTY(QColor controlFill READ controlFill CONSTANT FINAL)
    Q_PROPERTY(QColor accent READ accent CONSTANT FINAL)
    Q_PROPERTY(QColor accentMuted READ accentMuted CONSTANT FINAL)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT FINAL)
    Q_PROPERTY(QEasingCurve springEasing READ springEasing CONSTANT FINAL)

public:
    explicit EditorTheme(QObject* parent = nullptr)
        : QObject(parent)
        , m_theme(true, nullptr) {}

    static QColor dark(Theme::Colour colour) { return Theme::colour(colour, true); }
    QColor background() const { return dark(Theme::Colour::background); }
    QColor elevatedBackground() const { return dark(Theme::Colour::elevatedBackground); }
    QColor recessedBackground() const { return dark(Theme::Colour::recessedBackground); }
    QColor primaryText() const { return dark(Theme::Colour::primaryText); }
    QColor secondaryText() const { return dark(Theme::Colour::secondaryText); }
    QColor tertiaryText() const { return dark(Theme::Colour::tertiaryText); }
    QColor quaternaryText() const { return dark(Theme::Colour::quaternaryText); }
    QColor hairline() const { return dark(Theme::Colour::hairline); }
    QColor subtleFill() const { return dark(Theme::Colour::subtleFill); }
    QColor controlFill() const { return dark(Theme::Colour::controlFill); }
    QColor accent() const { return Theme::accent(); }
    QColor accentMuted() const { return Theme::accentMuted(); }
    int springDuration() const { return m_theme.springDuration(); }
    QEasingCurve springEasing() const { return m_theme.springEasing(); }
    // The theme's monospaced font of `pixelSize` and `weight`.
    Q_INVOKABLE QFont font(qreal pixelSize, int weight) const { return m_theme.font(pixelSize, weight); }

private:
    Theme m_theme;
};

} // namespace qv
